/*
 * Checks how an update's events and results become what the player sees. The first tests call
 * show_progress and show_result directly on a bare status region and compare phase, texts, bar and
 * log lines. The later ones start whole runs with start_update_run against a local fake service,
 * so data passes from the manifest through the controller to the window. Those runs work in the
 * background, so their end is awaited with an event loop running. In each of them the window is
 * made before the runtime, since locals go in reverse order and a run must end while its window
 * still exists.
 */
#include <QtTest>

#include <nlohmann/json.hpp>

#include "support/capture_stderr.h"
#include "support/fake_service.h"
#include "core/files/sha256.h"
#include "ui/launcher_window.h"
#include "app/update_status.h"
#include "app/runtime.h"
#include "app/update_controller.h"
#include "app/update_task.h"

using namespace dunmarr;
using namespace dunmarr::app;
using W = ui::LauncherWindow;
using E = ProgressEvent;
using Status = ui::StatusRegion;

class UpdateStatusTest : public QObject {
    Q_OBJECT

  private slots:
    void checkingEvents() {
        Status w;
        show_progress(w, E{E::CheckingForUpdates{}});
        QCOMPARE(w.phase(), W::Phase::CheckingUpdates);
        show_progress(w, E{E::CheckingFiles{0, 4}});
        QCOMPARE(w.phase(), W::Phase::CheckingFiles);
        // The index is the number of files done so far, and the bar is index over count: 0 of 4
        // gives 0.0, 4 of 4 gives 1.0.
        QCOMPARE(w.fileIndex(), 0);
        QCOMPARE(w.fileCount(), 4);
        QCOMPARE(w.progress(), 0.0);
        show_progress(w, E{E::CheckingFiles{4, 4}});
        QCOMPARE(w.progress(), 1.0);
        // With no files to check the division would be 0 by 0; the bar must read full instead of
        // becoming not-a-number.
        show_progress(w, E{E::CheckingFiles{0, 0}});
        QCOMPARE(w.progress(), 1.0);
    }

    void downloadingEvent_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("eta");  // negative: none
        QTest::addColumn<QString>("speedText");
        QTest::newRow("no speed yet") << 0.0 << -1.0 << "";
        // Sizes and speeds use units of 1024 times 1024 bytes: 4,400,000 / 1,048,576 is 4.196,
        // shown as 4.2. Divided by a million it would read 4.4.
        QTest::newRow("speed without estimate") << 4.4e6 << -1.0 << "4.2 MB/s";
        // The estimate is rounded coarsely, 38 seconds to "~40 s", and follows the speed in the
        // same text.
        QTest::newRow("speed and estimate") << 4.4e6 << 38.0 << "4.2 MB/s  ·  ~40 s";
    }

    void downloadingEvent() {
        QFETCH(double, speed);
        QFETCH(double, eta);
        QFETCH(QString, speedText);
        Status w;
        E::Downloading d;
        d.current_file = "Data/enUS/patch-A.MPQ";
        d.file_number = 3;
        d.file_total = 12;
        d.bytes_done = 155'400'000;
        d.bytes_total = 326'107'136;
        d.speed = speed;
        // Left unset for a negative value, since the event itself marks a missing estimate by an
        // empty optional and not by a number.
        if (eta >= 0) d.eta = std::chrono::duration<double>(eta);
        show_progress(w, E{d});
        QCOMPARE(w.phase(), W::Phase::Downloading);
        QCOMPARE(w.fileIndex(), 3);
        QCOMPARE(w.fileCount(), 12);
        // 155,400,000 / 1,048,576 is 148.2, and 326,107,136 is exactly 311 of these units, hence
        // "311.0 MB".
        QCOMPARE(w.downloadedSize(), QStringLiteral("148.2 MB"));
        QCOMPARE(w.totalSize(), QStringLiteral("311.0 MB"));
        // Only the last part of the path is shown; Data/enUS/ is dropped.
        QCOMPARE(w.currentFile(), QStringLiteral("patch-A.MPQ"));
        // The bar follows bytes, not files: about 0.477 here, where 3 of 12 files would give 0.25.
        QCOMPARE(w.progress(), 155'400'000.0 / 326'107'136.0);
        QCOMPARE(w.speedText(), speedText);
    }

    void results_data() {
        // Rows that cast a Kind to int rely on the first eight entries of `errors` standing in the
        // order of that enum. A kind added or moved there needs the same change in the array, and
        // the plain numbers 8 to 14 move with it.
        QTest::addColumn<int>("kind");  // the index in `errors` below; -1: success
        QTest::addColumn<W::Phase>("phase");
        QTest::addColumn<W::UpdateFailure>("failure");
        using F = W::UpdateFailure;
        // The failure column is compared only when the phase is Failed, so Connection merely fills
        // the place here and in the paused row.
        QTest::newRow("up to date") << -1 << W::Phase::UpToDate << F::Connection;
        QTest::newRow("paused") << int(UpdateError::Kind::Paused) << W::Phase::Paused
                                << F::Connection;
        QTest::newRow("http") << int(UpdateError::Kind::Http) << W::Phase::Failed << F::Connection;
        // Entry 1 is a 404: the server answers but lacks the file, unlike the 5xx rows below,
        // which mean that the server itself is in trouble.
        QTest::newRow("status") << int(UpdateError::Kind::HttpStatus) << W::Phase::Failed
                                << F::MissingFile;
        // A failing or busy server, for the manifest or its signature alike.
        QTest::newRow("server error") << 11 << W::Phase::Failed << F::ServerError;
        QTest::newRow("server error on a signature") << 12 << W::Phase::Failed << F::ServerError;
        // 429 is outside the 5xx range but still counts as the server's trouble, not as a missing
        // file.
        QTest::newRow("busy server") << 13 << W::Phase::Failed << F::ServerError;
        QTest::newRow("hash") << int(UpdateError::Kind::HashMismatch) << W::Phase::Failed
                              << F::MissingFile;
        QTest::newRow("size") << int(UpdateError::Kind::SizeMismatch) << W::Phase::Failed
                              << F::MissingFile;
        QTest::newRow("io") << int(UpdateError::Kind::Io) << W::Phase::Failed << F::WriteFailed;
        QTest::newRow("manifest") << int(UpdateError::Kind::Manifest) << W::Phase::Failed
                                  << F::BadFileList;
        QTest::newRow("disk space") << int(UpdateError::Kind::DiskSpace) << W::Phase::Failed
                                    << F::DiskSpace;
        // The next three rows share one kind, Untrusted, and differ only in the check that failed,
        // so they are picked by position and not by a cast.
        QTest::newRow("not signed") << 8 << W::Phase::Failed << F::NotSigned;
        QTest::newRow("rollback") << 9 << W::Phase::Failed << F::Rollback;
        QTest::newRow("expired") << 10 << W::Phase::Failed << F::Expired;
        // An oversized answer has no text of its own and is shown as a connection failure.
        QTest::newRow("too large") << 14 << W::Phase::Failed << F::Connection;
    }

    void results() {
        QFETCH(int, kind);
        QFETCH(W::Phase, phase);
        QFETCH(W::UpdateFailure, failure);
        // The order is fixed by the rows above: 0 to 7 follow the enum, 8 to 10 are the failed
        // checks, 11 to 13 the server answers 503, 502 and 429, and 14 the oversized answer. Add
        // new entries at the end.
        static const UpdateError errors[] = {
            UpdateError::Http{"timeout"},
            UpdateError::HttpStatus{"http://x/m.json", 404},
            UpdateError::Io{"/g/a", std::make_error_code(std::errc::permission_denied)},
            UpdateError::Manifest{"bad"},
            UpdateError::HashMismatch{"a"},
            UpdateError::SizeMismatch{"a", 1, 2},
            UpdateError::Paused{},
            UpdateError::DiskSpace{"/g", 3u << 20, 1u << 20},
            UpdateError::Untrusted{UpdateError::Untrusted::Check::Signature, "version.json", "x"},
            UpdateError::Untrusted{UpdateError::Untrusted::Check::Rollback, "version.json", "x"},
            UpdateError::Untrusted{UpdateError::Untrusted::Check::Expired, "version.json", "x"},
            UpdateError::HttpStatus{"http://x/m.json", 503},
            UpdateError::HttpStatus{"http://x/m.json.sig", 502},
            UpdateError::HttpStatus{"http://x/m.json", 429},
            UpdateError::TooLarge{65536}};
        Status w;
        // Leftovers of a run in progress, so that the checks below can tell what a result clears,
        // replaces or keeps.
        w.setSpeedText(QStringLiteral("1.0 MB/s"));
        w.setDownloadedSize(QStringLiteral("1.0 MB"));
        w.setUpdateFailure(W::UpdateFailure::BadFileList);
        w.setProgress(0.3);
        if (kind < 0)
            show_result(w, UpdateOutcome{"v9", 0, 0});
        else
            show_result(w, errors[kind]);
        QCOMPARE(w.phase(), phase);
        // No result, good or bad, may leave a speed standing, since nothing is being downloaded
        // any more.
        QCOMPARE(w.speedText(), QString());
        if (phase == W::Phase::Failed) QCOMPARE(w.updateFailure(), failure);
        // The player is told what is still lacking, not the total: 3 MB less 1 MB gives "2.0 MB".
        if (failure == W::UpdateFailure::DiskSpace) QCOMPARE(w.spaceNeeded(), QStringLiteral("2.0 MB"));
        // A pause keeps the amount already downloaded on show, while the speed beside it goes.
        if (phase == W::Phase::Paused) QCOMPARE(w.downloadedSize(), QStringLiteral("1.0 MB"));
        if (kind < 0) {
            // The bar stood at 0.3, so success has to fill it itself.
            QCOMPARE(w.progress(), 1.0);
            QCOMPARE(w.newVersion(), QStringLiteral("v9"));
        }
        Status updated;
        // The same version as in the success row, but with 2 and 100 in place of the zeros: that
        // alone turns "up to date" into "updated".
        show_result(updated, UpdateOutcome{"v9", 2, 100});
        QCOMPARE(updated.phase(), W::Phase::Updated);
        // Files no longer published and taken away: updated too, and counted in the log.
        Status swept;
        // Opened only now, because a failed result writes a log line of its own; captured from the
        // start, the text below would hold that line too.
        CaptureStderr captured;
        show_result(swept, UpdateOutcome{"v9", 0, 0, 0, 2});
        QCOMPARE(swept.phase(), W::Phase::Updated);
        QCOMPARE(captured.text(), std::string("update: 2 files no longer published removed\n"));
    }

    // A manifest path with a NUL and an escape sequence: the line keeps the
    // rule's text and reaches the terminal with the controls made visible.
    void failureLineIsWholeWithControlsEscaped() {
        Status w;
        CaptureStderr captured;
        using namespace std::string_literals;
        // The s suffix keeps the full length of the text. As a plain C string it would end at the
        // NUL, and only "path a" would reach the log.
        show_result(
            w,
            UpdateError(UpdateError::Manifest{"path a\0b\x1b[2J contains a forbidden character"s}));
        QCOMPARE(captured.text(),
                 std::string("update failed: invalid manifest: path a\\x00b\\x1b[2J contains a "
                             "forbidden character\n"));
    }

    // The launcher's run against a service: the window ends at "Updated to …",
    // and a second run at "Up to date".
    void runReachesTheWindow() {
        test::FakeService service;
        const std::string data(5000, 'x');
        // The hash must be taken from the very bytes that are served, or the run would reject the
        // download.
        Sha256 h;
        h.update(data.data(), data.size());
        service.put("/files/Wow.exe", data);
        // baseUrl is relative to the manifest's own address, so Wow.exe is fetched from
        // /files/Wow.exe, where it was put above. The extra braces around the file entry make
        // "files" a list holding one object.
        service.put(
            "/version.json",
            nlohmann::json{
                {"version", "v9"},
                {"baseUrl", "files"},
                {"files", {{{"path", "Wow.exe"}, {"size", data.size()}, {"hash", h.finish_hex()}}}}}
                .dump());
        QTemporaryDir dir;
        const auto config = resolve_config(
            {.game_dir = dir.path().toStdString(), .manifest_url = service.url("/version.json")});

        W window;
        Runtime runtime(config.http);
        auto controller = std::make_shared<UpdateController>(runtime, run_update, config);
        start_update_run(controller, window, false);
        QTRY_COMPARE_WITH_TIMEOUT(window.status()->phase(), W::Phase::Updated, 10000);
        QCOMPARE(window.status()->newVersion(), QStringLiteral("v9"));
        // Checked without waiting: the run must already count as over when its result appears.
        // Otherwise the start on the next line would be ignored and the phase would never reach
        // UpToDate.
        QVERIFY(!controller->run_active);
        start_update_run(controller, window, false);
        QTRY_COMPARE_WITH_TIMEOUT(window.status()->phase(), W::Phase::UpToDate, 10000);
    }

    // The build's trusted keys reach the launcher's run: a manifest nobody
    // signed ends it with the not-signed text, and nothing is downloaded.
    void trustedKeysReachTheRun() {
        test::FakeService service;
        service.put("/files/Wow.exe", "MZ");
        service.put("/version.json",
                    R"({"version": "v9", "sequence": 1, "baseUrl": "files", "files": []})");
        QTemporaryDir dir;
        auto config = resolve_config(
            {.game_dir = dir.path().toStdString(), .manifest_url = service.url("/version.json")});
        // One trusted key is enough for the run to demand a signature. The service was given no
        // version.json.sig, so the key's value plays no part in the outcome.
        config.trusted_keys = {std::string(64, 'a')};
        W window;
        Runtime runtime(config.http);
        auto controller = std::make_shared<UpdateController>(runtime, run_update, config);
        start_update_run(controller, window, false);
        QTRY_COMPARE_WITH_TIMEOUT(window.status()->phase(), W::Phase::Failed, 10000);
        QCOMPARE(window.status()->updateFailure(), W::UpdateFailure::NotSigned);
        // The signature is asked for exactly once: its absence is final and not retried.
        QCOMPARE(service.requests("/version.json.sig").size(), 1u);
        // A rejected manifest must leave no trace in the game folder, so no state file is written.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".launcher-state.json"))));
    }

    // After a run that the service fails, the window offers the release the
    // folder holds whole, and says so in the log; once a file of it is gone,
    // it does not; a new run takes the offer back.
    void offlinePlayReachesTheWindow() {
        test::FakeService service;
        service.put("/files/Wow.exe", "MZ");
        Sha256 h;
        h.update("MZ", 2);
        service.put("/version.json",
                    nlohmann::json{
                        {"version", "v9"},
                        {"baseUrl", "files"},
                        {"files", {{{"path", "Wow.exe"}, {"size", 2}, {"hash", h.finish_hex()}}}}}
                        .dump());
        QTemporaryDir dir;
        const auto config = resolve_config(
            {.game_dir = dir.path().toStdString(), .manifest_url = service.url("/version.json")});
        W window;
        Runtime runtime(config.http);
        auto controller = std::make_shared<UpdateController>(runtime, run_update, config);
        start_update_run(controller, window, false);
        QTRY_COMPARE_WITH_TIMEOUT(window.status()->phase(), W::Phase::Updated, 10000);
        // After a successful run there is nothing to offer, as the game can be played anyway.
        QCOMPARE(window.status()->offlineVersion(), QString());

        CaptureStderr err;
        service.fail("/version.json", {test::Fault::http_status(404)});
        start_update_run(controller, window, false);
        // No event loop has run since the start, so the offer is taken back by start_update_run
        // itself and not by a later event.
        QCOMPARE(window.status()->offlineVersion(), QString());  // a run begins without it
        QTRY_COMPARE_WITH_TIMEOUT(window.status()->phase(), W::Phase::Failed, 10000);
        QCOMPARE(window.status()->offlineVersion(), QStringLiteral("v9"));
        QVERIFY(err.text().find("update: the game folder holds release v9 whole; it may be "
                                "played without the update service\n") != std::string::npos);

        // The recorded release is still v9, but the folder no longer holds all of it, so the offer
        // must depend on the files really present.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("Wow.exe"))));
        // The fault is set anew for this run, so that it fails as the one before did and the
        // missing file is the only difference.
        service.fail("/version.json", {test::Fault::http_status(404)});
        start_update_run(controller, window, false);
        // Failed is also how the last run ended, but starting a run sets the phase back to
        // Starting, so this waits for the new result.
        QTRY_COMPARE_WITH_TIMEOUT(window.status()->phase(), W::Phase::Failed, 10000);
        QCOMPARE(window.status()->offlineVersion(), QString());
    }

    void closingTheWindowDuringARunEndsPromptly() {
        test::FakeService service;
        service.route("/version.json", [](const httplib::Request&, httplib::Response& res) {
            // Longer than the limit checked at the end: about 2.8 of the 3 seconds are left when
            // the window closes, so a runtime that waited for the answer would exceed 2 seconds.
            std::this_thread::sleep_for(
                std::chrono::seconds(3));  // a service that keeps the run waiting
            res.status = 503;
        });
        QTemporaryDir dir;
        const auto config = resolve_config(
            {.game_dir = dir.path().toStdString(), .manifest_url = service.url("/version.json")});
        QElapsedTimer timer;
        {
            auto window = std::make_unique<W>();
            Runtime runtime(config.http);
            auto controller = std::make_shared<UpdateController>(runtime, run_update, config);
            start_update_run(controller, *window, false);
            // Gives the run time to send its request, so that the closing meets it in the middle
            // of waiting.
            QTest::qWait(200);
            // Started as the last step in the block, so it measures only the teardown: the
            // controller's reference, the runtime, then the window. The service outlives the block
            // and its own end is not counted.
            timer.start();
        }  // the runtime stops the run, then the window goes
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_GUILESS_MAIN(UpdateStatusTest)
#include "update_status_test.moc"
