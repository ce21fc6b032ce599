// Choosing the interface language, and the catalogue behind it.
#include <QFile>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>
#include <cstdlib>
#include <ctime>

#include "app/language.h"
#include "app/update_status.h"
#include "core/text/utc_time.h"
#include "platform/preferred_languages.h"
#include "support/window_fixture.h"

// Keeps the static QML module in the program, where the linker might otherwise drop it as unused.
Q_IMPORT_QML_PLUGIN(DunMarrPlugin)

using W = dunmarr::ui::LauncherWindow;

namespace {
// The translated messages of one catalogue file: source text -> translation,
// with "?" for a translation that is missing or unfinished.
QMap<QString, QString> read_catalogue(const QString& path) {
    // QMap keeps its keys sorted, and the completeness test relies on that when it compares keys()
    // with a sorted list.
    QMap<QString, QString> messages;
    QFile file(path);
    // A file that cannot be opened gives an empty map, which shows up later as missing entries.
    if (!file.open(QIODevice::ReadOnly)) return messages;
    QXmlStreamReader xml(&file);
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"source")
            source = xml.readElementText();
        else if (xml.name() == u"translation") {
            // Read before readElementText(), which moves the reader on to the end tag, where the
            // attributes are no longer at hand.
            const bool unfinished =
                xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            const QString text = xml.readElementText();
            // Relies on each source coming before its translation. Contexts are not told apart, so
            // of two messages with the same source the later one stays.
            messages.insert(source, unfinished || text.isEmpty() ? QStringLiteral("?") : text);
        }
    }
    return messages;
}

// A null value removes the variable, while an empty string sets it to nothing; the tests need
// both.
void set_env(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}
}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT

  private slots:
    void choice_data() {
        QTest::addColumn<QStringList>("preferred");
        // The code of the chosen catalogue; empty means the English of the source texts.
        QTest::addColumn<QString>("language");
        QTest::newRow("fr-BE") << QStringList{"fr-BE"} << "fr";
        QTest::newRow("fr") << QStringList{"fr"} << "fr";
        // The language is what stands before the first "-", "_", "." or "@", so region, encoding
        // and modifier make no difference.
        QTest::newRow("fr_FR.UTF-8") << QStringList{"fr_FR.UTF-8"} << "fr";
        QTest::newRow("fr@euro") << QStringList{"fr@euro"} << "fr";
        QTest::newRow("pl") << QStringList{"pl"} << "pl";
        QTest::newRow("pl-PL") << QStringList{"pl-PL"} << "pl";
        QTest::newRow("de-DE") << QStringList{"de-DE"} << "";
        QTest::newRow("en-GB") << QStringList{"en-GB"} << "";
        // Only the first preference counts. There is no German catalogue, so the result is
        // English, and the French in second place is not tried.
        QTest::newRow("German then French") << QStringList{"de-DE", "fr-FR"} << "";
        QTest::newRow("no preference") << QStringList{} << "";
        QTest::newRow("empty name") << QStringList{""} << "";
        // With nothing in front of the separator the language is empty, which falls back to
        // English as well.
        QTest::newRow("at sign") << QStringList{"@"} << "";
        QTest::newRow("hyphen") << QStringList{"-"} << "";
        QTest::newRow("C locale") << QStringList{"C.UTF-8"} << "";
        // The whole part before the separator has to match; "fra" merely begins with "fr".
        QTest::newRow("prefix is not enough") << QStringList{"fra"} << "";
        QTest::newRow("case matters") << QStringList{"FR"} << "";
    }
    void choice() {
        QFETCH(QStringList, preferred);
        QFETCH(QString, language);
        std::vector<std::string> list;
        for (const auto& p : preferred) list.push_back(p.toStdString());
        QCOMPARE(QString::fromStdString(dunmarr::app::choose_language(list)), language);
    }

    void preferencesFromTheEnvironment_data() {
        QTest::addColumn<QString>("language");  // LANGUAGE; "-" for unset
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("preferred");
        // LANGUAGE is split at its colons and comes first, followed by one locale. LC_ALL supplies
        // that locale here, so LANG adds nothing.
        QTest::newRow("LANGUAGE list first")
            << "pl:fr"
            << "de_DE.UTF-8"
            << "-"
            << "en_US.UTF-8" << QStringList{"pl", "fr", "de_DE.UTF-8"};
        QTest::newRow("empty entries skipped") << ":fr::"
                                               << "-"
                                               << "-"
                                               << "-" << QStringList{"fr"};
        // LC_ALL, LC_MESSAGES and LANG are asked in this order, and the first one with a value is
        // the only one used.
        QTest::newRow("LC_ALL over LC_MESSAGES") << "-"
                                                 << "fr_CA.UTF-8"
                                                 << "pl_PL.UTF-8"
                                                 << "en_GB.UTF-8" << QStringList{"fr_CA.UTF-8"};
        // An empty variable counts as unset: LANGUAGE adds no entry and LC_ALL does not stand in
        // the way of LC_MESSAGES.
        QTest::newRow("LC_MESSAGES over LANG") << ""
                                               << ""
                                               << "pl_PL.UTF-8"
                                               << "en_GB.UTF-8" << QStringList{"pl_PL.UTF-8"};
        QTest::newRow("LANG last") << "-"
                                   << "-"
                                   << "-"
                                   << "fr_BE.UTF-8" << QStringList{"fr_BE.UTF-8"};
        QTest::newRow("nothing") << "-"
                                 << "-"
                                 << "-"
                                 << "-" << QStringList{};
    }
    void preferencesFromTheEnvironment() {
        QFETCH(QString, language);
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(QStringList, preferred);
        const QByteArray values[] = {language.toUtf8(), lcAll.toUtf8(), lcMessages.toUtf8(),
                                     lang.toUtf8()};
        const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
        QByteArray saved[4];
        bool had[4];
        // Whether a variable was set is noted apart from its value, because qgetenv() gives an
        // empty array both for an unset and for an empty one.
        for (int i = 0; i < 4; ++i) {
            had[i] = qEnvironmentVariableIsSet(names[i]);
            saved[i] = qgetenv(names[i]);
            // The "-" of the table becomes a null pointer, which removes the variable.
            set_env(names[i], values[i] == "-" ? nullptr : values[i].constData());
        }
        const auto got = dunmarr::platform::preferred_ui_languages();
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and the later tests would get the changed environment.
        for (int i = 0; i < 4; ++i) set_env(names[i], had[i] ? saved[i].constData() : nullptr);
        QStringList list;
        for (const auto& g : got) list << QString::fromStdString(g);
        QCOMPARE(list, preferred);
    }

    // Every translated entry exists in both languages, the two catalogues hold
    // the same entries with the same placeholders, and the program embeds them.
    void catalogueIsComplete() {
        const auto fr = read_catalogue(QStringLiteral(DUNMARR_I18N_DIR "/dunmarr_fr.ts"));
        const auto pl = read_catalogue(QStringLiteral(DUNMARR_I18N_DIR "/dunmarr_pl.ts"));
        // Every text the window asks for, as Texts.qml writes it.
        QFile texts(QStringLiteral(DUNMARR_I18N_DIR "/../Texts.qml"));
        QVERIFY(texts.open(QIODevice::ReadOnly));
        QStringList sources;
        // Matches qsTr with a single string literal as its argument. Inside the quotes it takes
        // any character but a quote or a backslash, or a backslash with the character after it, so
        // qsTr("Say \"hi\"") is captured whole. The loop below then turns \" into a plain quote
        // and leaves other escapes as they are written.
        const QRegularExpression call(QStringLiteral("qsTr\\(\"((?:[^\"\\\\]|\\\\.)*)\"\\)"));
        for (auto it = call.globalMatch(QString::fromUtf8(texts.readAll())); it.hasNext();)
            sources << it.next().captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\""));
        sources.sort();
        // A text used in several places has a single entry in the catalogue.
        sources.removeDuplicates();
        // Compares both ways: a text without an entry fails, and so does an entry that the window
        // no longer asks for.
        QCOMPARE(fr.keys(), sources);
        QCOMPARE(fr.keys(), pl.keys());
        const QRegularExpression placeholder(QStringLiteral("%\\d"));
        // Lists the placeholders in the order they appear, so a translation that puts %2 before %1
        // fails where its source has them the other way round.
        const auto placeholders = [&](const QString& s) {
            QStringList found;
            for (auto it = placeholder.globalMatch(s); it.hasNext();) found << it.next().captured();
            return found;
        };
        for (const auto& [language, catalogue] : {std::pair{"fr", fr}, std::pair{"pl", pl}}) {
            // Asked directly and not installed, so the application's own language stays as it is.
            QTranslator embedded;
            // The ":/" path reads from the resources built into the program, not from the source
            // folder used above.
            QVERIFY(
                embedded.load(QStringLiteral(":/i18n/dunmarr_%1.qm").arg(QLatin1String(language))));
            for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
                QVERIFY2(it.value() != u"?",
                         qPrintable(QStringLiteral("%1: %2").arg(language, it.key())));
                QCOMPARE(placeholders(it.value()), placeholders(it.key()));
                // For qsTr the context is the name of the QML file, here Texts. This also finds a
                // built-in catalogue that is older than its .ts file.
                QCOMPARE(embedded.translate("Texts", it.key().toUtf8().constData()), it.value());
            }
        }
        // French sets « », ? ! ; and : apart with a narrow no-break space, so
        // that no line breaks between them and their words.
        const QRegularExpression breakable(QStringLiteral("« | [»?!;:]"));
        // The pattern holds ordinary spaces: "Jouer ?" written with one is found, while the narrow
        // no-break space passes. A mark with no space at all before it is not noticed.
        for (auto it = fr.begin(); it != fr.end(); ++it)
            QVERIFY2(!breakable.match(it.value()).hasMatch(), qPrintable(it.value()));
    }

    void statusInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<W::Phase>("phase");
        QTest::addColumn<QString>("status");
        using P = W::Phase;
        // The sizes and the file name arrive as finished texts and are put in unchanged, so even
        // the French line keeps "148.2 MB" with a point.
        QTest::newRow("en downloading")
            << "" << P::Downloading
            << "Downloading 2/3  (148.2 MB / 311.0 MB)  ·  patch-plPL-4.MPQ";
        QTest::newRow("fr downloading")
            << "fr" << P::Downloading
            << "Téléchargement 2/3  (148.2 MB / 311.0 MB)  ·  patch-plPL-4.MPQ";
        QTest::newRow("pl downloading")
            << "pl" << P::Downloading
            << "Pobieranie 2/3  (148.2 MB / 311.0 MB)  ·  patch-plPL-4.MPQ";
        QTest::newRow("fr paused")
            << "fr" << P::Paused << "En pause — 148.2 MB sur 311.0 MB téléchargés.";
        QTest::newRow("pl paused")
            << "pl" << P::Paused << "Wstrzymano — pobrano 148.2 MB z 311.0 MB.";
        QTest::newRow("fr up to date") << "fr" << P::UpToDate << "À jour — prêt à jouer.";
        QTest::newRow("pl up to date") << "pl" << P::UpToDate << "Gra jest aktualna — możesz grać.";
    }
    // The offer to play without the update service, in each language.
    void offlineInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<W::UpdateFailure>("failure");
        QTest::addColumn<QString>("status");
        using F = W::UpdateFailure;
        QTest::newRow("fr unreachable") << "fr" << F::Connection
            << "Impossible de joindre le serveur de mise à jour. Tu peux quand même jouer à la version 3.3.5a-7 installée.";
        QTest::newRow("fr server error") << "fr" << F::ServerError
            << "Le serveur de mise à jour a un problème. Tu peux quand même jouer à la version 3.3.5a-7 installée.";
        QTest::newRow("pl unreachable") << "pl" << F::Connection
            << "Nie udało się połączyć z serwerem aktualizacji. Możesz zagrać w zainstalowaną wersję 3.3.5a-7.";
        QTest::newRow("pl server error") << "pl" << F::ServerError
            << "Serwer aktualizacji teraz nie działa. Możesz zagrać w zainstalowaną wersję 3.3.5a-7.";
    }
    void offlineInEachLanguage() {
        QFETCH(QString, language);
        QFETCH(W::UpdateFailure, failure);
        QFETCH(QString, status);
        WindowFixture f(language.toStdString());
        // A window that did not load ends the test here, before its properties are read.
        QVERIFY(f.window);
        f.launcher.status()->setUpdateFailure(failure);
        f.launcher.status()->setOfflineVersion(QStringLiteral("3.3.5a-7"));
        f.launcher.status()->setPhase(W::Phase::Failed);
        QCOMPARE(f.get("statusText").toString(), status);
        // Playing stays possible after a failed update as long as a version to play offline is
        // set.
        QCOMPARE(f.get("canPlay").toBool(), true);
    }

    // While Wine sets up a new prefix, in each language; Play is off.
    void preparingWineInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("status");
        QTest::newRow("en") << "" << "Wine is updating its configuration for the first start…";
        QTest::newRow("fr") << "fr" << "Wine met à jour sa configuration pour le premier lancement…";
        QTest::newRow("pl") << "pl" << "Wine aktualizuje konfigurację przed pierwszym uruchomieniem…";
    }
    void preparingWineInEachLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, status);
        WindowFixture f(language.toStdString());
        QVERIFY(f.window);
        // A finished update would allow Play by itself, so the "false" below comes from the two
        // flags that follow.
        f.launcher.status()->setPhase(W::Phase::UpToDate);
        f.launcher.status()->setPreparingWine(true);
        // Both flags are set, as launch_game sets them while the prefix is being made. The text
        // about Wine takes the place of the phase's own.
        f.launcher.status()->setLaunching(true);
        QCOMPARE(f.get("statusText").toString(), status);
        QCOMPARE(f.get("canPlay").toBool(), false);
    }

    void statusInEachLanguage() {
        QFETCH(QString, language);
        QFETCH(W::Phase, phase);
        QFETCH(QString, status);
        WindowFixture f(language.toStdString());
        QVERIFY(f.window);
        // Every row gets the same values, and each phase picks the ones it shows: a paused
        // download leaves out the file, and a finished one uses none of them.
        f.launcher.status()->setFileIndex(2);
        f.launcher.status()->setFileCount(3);
        f.launcher.status()->setDownloadedSize(QStringLiteral("148.2 MB"));
        f.launcher.status()->setTotalSize(QStringLiteral("311.0 MB"));
        f.launcher.status()->setCurrentFile(QStringLiteral("patch-plPL-4.MPQ"));
        f.launcher.status()->setPhase(phase);
        QCOMPARE(f.get("statusText").toString(), status);
    }

    // The coming release, beside the status once the game is ready, in the
    // player's language and time zone; none while a run goes.
    void nextReleaseInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("line");
        // The release applies at 18:00 UTC. In January Paris and Warsaw are one hour ahead, which
        // gives 19:00, and Chicago is six hours behind, which gives 12:00.
        QTest::newRow("en") << "" << "Europe/Paris"
                            << "Patch 2.1 is ready. It applies on 10 January, 19:00.";
        QTest::newRow("en in Chicago") << "" << "America/Chicago"
                                       << "Patch 2.1 is ready. It applies on 10 January, 12:00.";
        QTest::newRow("fr") << "fr" << "Europe/Paris"
                            << "Le patch 2.1 est prêt. Il s’appliquera le 10 janvier à 19:00.";
        QTest::newRow("pl") << "pl" << "Europe/Warsaw"
                            << "Patch 2.1 jest gotowy. Wejdzie w życie 10 stycznia o 19:00.";
    }
    void nextReleaseInEachLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, zone);
        QFETCH(QString, line);
        const QByteArray saved = qgetenv("TZ");
        // Kept apart from the value, so that a TZ that was not set is removed again and not left
        // empty.
        const bool had = qEnvironmentVariableIsSet("TZ");
        set_env("TZ", zone.toUtf8().constData());
        // Makes the C library read TZ again; changing the variable alone need not affect local
        // times.
        tzset();
        {
            WindowFixture f(language.toStdString());
            QVERIFY(f.window);
            // Brings the status to a finished update at version 2.0, the state in which the coming
            // release is shown.
            dunmarr::app::show_result(*f.launcher.status(), dunmarr::UpdateOutcome{"2.0"});
            dunmarr::app::show_next_release(
                *f.launcher.status(),
                {.version = "2.1", .activates_at = *dunmarr::parse_utc_time("2027-01-10T18:00:00Z")});
            QVERIFY(f.has("nextReleaseLine"));
            QCOMPARE(f.item("nextReleaseLine")->property("text").toString(), line);
            // A new run takes the line away without the release being withdrawn first.
            dunmarr::app::show_run_started(*f.launcher.status());
            QVERIFY(!f.has("nextReleaseLine"));
        }
        set_env("TZ", had ? saved.constData() : nullptr);
        tzset();
    }

    // A file name holding "%1" is shown as it is, not filled in again.
    void placeholdersInArgumentsStay() {
        WindowFixture f;
        QVERIFY(f.window);
        f.launcher.status()->setFileIndex(1);
        f.launcher.status()->setFileCount(2);
        // If the arguments were filled in one after another, this "%5" would be taken for a
        // placeholder and replaced by a later argument. The same goes for the "%1" and "%2" in the
        // file name below.
        f.launcher.status()->setDownloadedSize(QStringLiteral("%5"));
        f.launcher.status()->setTotalSize(QStringLiteral("9 MB"));
        f.launcher.status()->setCurrentFile(QStringLiteral("a%1%2.MPQ"));
        f.launcher.status()->setPhase(W::Phase::Downloading);
        QCOMPARE(f.get("statusText").toString(),
                 QStringLiteral("Downloading 1/2  (%5 / 9 MB)  ·  a%1%2.MPQ"));
    }

    // The folder picker is Qt's own dialog: its texts follow the window's language.
    void folderPickerInEachLanguage() {
        // "Find Directory" is a source text of Qt's file dialog, so English gives it back
        // unchanged and the other two come from Qt's own translations.
        const std::pair<const char*, QString> cases[] = {
            {"", QStringLiteral("Find Directory")},
            {"fr", QStringLiteral("Chercher dans le dossier")},
            {"pl", QStringLiteral("Znajdź katalog")},
        };
        for (const auto& [language, title] : cases) {
            // Works on the application as a whole, so no window is needed to see the effect.
            QVERIFY(dunmarr::app::use_language(language));
            QCOMPARE(QCoreApplication::translate("QFileDialog", "Find Directory"), title);
        }
        // Back to English, or the tests after this one would start in Polish.
        dunmarr::app::use_language({});
    }

    void fixedTextsInEveryLanguage() {
        for (const char* language : {"", "fr", "pl"}) {
            WindowFixture f(language);
            QVERIFY(f.window);
            f.launcher.feeds()->setCommunityUrl(QStringLiteral("https://discord.invalid/x"));
            // The button is on the community page, which has to be the selected one for its label
            // to be found.
            f.window->setProperty("selectedTab", int(W::Tab::Community));
            // These labels are expected in French in all three languages, so they must not go
            // through the catalogues.
            QCOMPARE(f.item("tab0")->property("label").toString(), QStringLiteral("ACCUEIL"));
            QCOMPARE(f.item("communityButton")->property("label").toString(),
                     QStringLiteral("REJOINDRE LE DISCORD"));
        }
    }
};

QTEST_MAIN(LanguageTest)
#include "language_test.moc"
