// The window's contract: every property the program and the window share and
// every callback the window raises. LauncherWindow holds the enumerations,
// the texts fixed for the run, the tools' and the window's callbacks, and one
// object per region of the window (status, install, feeds, settings,
// uninstall), each with its own properties and callbacks and written by one
// unit of the program. The program writes the properties; the window writes
// two itself: install.createShortcuts and uninstall.deleteGameFolder (the
// player's choices, which only the window writes). The QML window (Main.qml)
// binds to one instance of this and hands each panel its region's object.
// Navigation is the window's own: which panel is open (panel, of the Panel
// values) lives on the QML window, which opens the install and the uninstall
// panel when their regions say that they are offered.
// Derived, window-owned properties (panel, selectedTab, hasPages, canPlay,
// statusText, installErrorText) live on the QML window itself.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace dunmarr::ui {

// One writable property with change notification; writing an equal value is a no-op.
#define DUNMARR_PROPERTY(Type, name, Setter, initial)                          \
    Q_PROPERTY(Type name READ name WRITE Setter NOTIFY name##Changed FINAL)    \
public:                                                                        \
    Type name() const { return name##_; }                                      \
    void Setter(const Type& value) {                                           \
        if (name##_ == value) return;                                          \
        name##_ = value;                                                       \
        emit name##Changed();                                                  \
    }                                                                          \
    Q_SIGNAL void name##Changed();                                             \
                                                                               \
private:                                                                       \
    Type name##_ = initial;

class FeedsRegion;
class StatusRegion;
class InstallRegion;
class SettingsRegion;
class UninstallRegion;

class LauncherWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the program")
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

public:
    enum class Phase {
        Starting = 0, UpdatingLauncher = 1, CheckingUpdates = 2, CheckingFiles = 3,
        Downloading = 4, Paused = 5, UpToDate = 6, Updated = 7, Failed = 8,
    };
    Q_ENUM(Phase)
    enum class UpdateFailure {
        Connection = 0, MissingFile = 1, WriteFailed = 2, BadFileList = 3, DiskSpace = 4,
        NotSigned = 5, Rollback = 6, Expired = 7, FileInUse = 8, ServerError = 9
    };
    Q_ENUM(UpdateFailure)
    enum class LaunchFailure { None = 0, ExeMissing = 1, WineMissing = 2, StartFailed = 3, ExitedEarly = 4 };
    Q_ENUM(LaunchFailure)
    enum class CacheResult { None = 0, Cleared = 1, Failed = 2 };
    Q_ENUM(CacheResult)
    // Why a link, a folder or the log the player asked for did not open:
    // nothing to open it with (no xdg-open), or the system's refusal.
    enum class OpenFailure { None = 0, NoOpener = 1, Failed = 2 };
    Q_ENUM(OpenFailure)
    enum class InstallError { None = 0, NotAbsolute = 1, NoPermission = 2, InstallFailed = 3 };
    Q_ENUM(InstallError)
    // The panels of the QML window's panel property.
    enum class Panel {
        None = 0, Install = 1, Tools = 2, ClearCache = 3, About = 4, Licenses = 5, Uninstall = 6,
        Settings = 7
    };
    Q_ENUM(Panel)
    // Done: everything asked for went (or goes once the window closes); the
    // panel says what stayed.
    enum class UninstallState { Asking = 0, Working = 1, Failed = 2, Done = 3 };
    Q_ENUM(UninstallState)
    // What became of the game folder: kept (not asked for), deleted, kept with
    // the player's own files in it, not a game folder (untouched), a failure
    // part-way, or deleted by the copy that ends the uninstall (Windows).
    enum class UninstallFolder {
        Kept = 0, Deleted = 1, PlayerFilesStay = 2, NotAGameFolder = 3, Failed = 4, AtTheEnd = 5
    };
    Q_ENUM(UninstallFolder)
    enum class Tab { Home = 0, News = 1, Vote = 2, Community = 3 };
    Q_ENUM(Tab)

    explicit LauncherWindow(QObject* parent = nullptr);

    // The regions of the window, each written by one unit of the program.
    Q_PROPERTY(dunmarr::ui::StatusRegion* status READ status CONSTANT FINAL)
    StatusRegion* status() const { return status_; }
    Q_PROPERTY(dunmarr::ui::FeedsRegion* feeds READ feeds CONSTANT FINAL)
    FeedsRegion* feeds() const { return feeds_; }
    Q_PROPERTY(dunmarr::ui::InstallRegion* install READ install CONSTANT FINAL)
    InstallRegion* install() const { return install_; }
    Q_PROPERTY(dunmarr::ui::SettingsRegion* settings READ settings CONSTANT FINAL)
    SettingsRegion* settings() const { return settings_; }
    Q_PROPERTY(dunmarr::ui::UninstallRegion* uninstall READ uninstall CONSTANT FINAL)
    UninstallRegion* uninstall() const { return uninstall_; }

    // Row records of the list properties; each row is a map with these keys.
    // licenseParagraphs: text, heading (bool).
    DUNMARR_PROPERTY(QString, gameExeName, setGameExeName, {})
    DUNMARR_PROPERTY(QString, cacheFolderLabel, setCacheFolderLabel, {})
    DUNMARR_PROPERTY(QVariantList, licenseParagraphs, setLicenseParagraphs, {})
    DUNMARR_PROPERTY(QString, launcherVersion, setLauncherVersion, {})
    // The launcher keeps a log the player can open from the tools.
    DUNMARR_PROPERTY(bool, logAvailable, setLogAvailable, false)
    // The tools offer the settings, and they "Uninstall…" (an installed launcher).
    DUNMARR_PROPERTY(bool, settingsAvailable, setSettingsAvailable, false)
    DUNMARR_PROPERTY(bool, uninstallAvailable, setUninstallAvailable, false)
    // How the last Open game folder or Open log went (written by tool_actions).
    DUNMARR_PROPERTY(dunmarr::ui::LauncherWindow::OpenFailure, openFailure, setOpenFailure,
                     LauncherWindow::OpenFailure::None)

signals:
    // Callbacks raised by the window. One without a connected handler does nothing.
    void checkFiles();
    void clearCache();
    void openGameFolder();
    void openLog();
    void startUninstall();
    void minimizeWindow();
    void closeWindow();
    void dragWindow(qreal x, qreal y);

  private:
    StatusRegion* status_;
    FeedsRegion* feeds_;
    InstallRegion* install_;
    SettingsRegion* settings_;
    UninstallRegion* uninstall_;
};

// The status line and the bottom panel's buttons: the update phase and its
// figures, the game's launch and the cache result. Written by update_status.
class StatusRegion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the launcher window")

public:
    using QObject::QObject;

    DUNMARR_PROPERTY(dunmarr::ui::LauncherWindow::Phase, phase, setPhase, LauncherWindow::Phase::Starting)
    DUNMARR_PROPERTY(dunmarr::ui::LauncherWindow::UpdateFailure, updateFailure, setUpdateFailure,
                     LauncherWindow::UpdateFailure::Connection)
    DUNMARR_PROPERTY(double, progress, setProgress, 0.0)
    DUNMARR_PROPERTY(int, fileIndex, setFileIndex, 0)
    DUNMARR_PROPERTY(int, fileCount, setFileCount, 0)
    DUNMARR_PROPERTY(QString, downloadedSize, setDownloadedSize, {})
    DUNMARR_PROPERTY(QString, totalSize, setTotalSize, {})
    DUNMARR_PROPERTY(QString, currentFile, setCurrentFile, {})
    // The current file is repaired from its blocks rather than downloaded whole.
    DUNMARR_PROPERTY(bool, repairing, setRepairing, false)
    DUNMARR_PROPERTY(QString, speedText, setSpeedText, {})
    // The update service is busy: the seconds until the run asks again,
    // counting down; 0 when it is not waiting.
    DUNMARR_PROPERTY(int, busySeconds, setBusySeconds, 0)
    DUNMARR_PROPERTY(QString, newVersion, setNewVersion, {})
    // The coming release whose files are fetched ahead (empty: none), and when
    // it applies, in seconds since 1970 UTC (the window shows it in the
    // player's time zone).
    DUNMARR_PROPERTY(QString, nextVersion, setNextVersion, {})
    DUNMARR_PROPERTY(qint64, nextAppliesAt, setNextAppliesAt, 0)
    // With update-failure disk-space: how much more room the downloads need ("1.5 GB").
    DUNMARR_PROPERTY(QString, spaceNeeded, setSpaceNeeded, {})
    // With update-failure file-in-use: the name of the file another program holds open.
    DUNMARR_PROPERTY(QString, heldFile, setHeldFile, {})
    // With phase failed: the version of the release the game folder holds
    // whole, which may be played although the update service could not be
    // used; empty when none may.
    DUNMARR_PROPERTY(QString, offlineVersion, setOfflineVersion, {})
    DUNMARR_PROPERTY(bool, launching, setLaunching, false)
    // With launching: Wine sets up its prefix before the game starts.
    DUNMARR_PROPERTY(bool, preparingWine, setPreparingWine, false)
    DUNMARR_PROPERTY(dunmarr::ui::LauncherWindow::LaunchFailure, launchError, setLaunchError,
                     LauncherWindow::LaunchFailure::None)
    DUNMARR_PROPERTY(dunmarr::ui::LauncherWindow::CacheResult, cacheResult, setCacheResult,
                     LauncherWindow::CacheResult::None)

signals:
    void play();
    void pauseUpdate();
    void resumeUpdate();
};

// The pages and the online count: what the update service's feeds and the
// build's links give. Written by feed_tasks (the count and the news), at
// start-up (the vote sites and the community link) and by tool_actions (how
// opening the last link went).
class FeedsRegion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the launcher window")

public:
    using QObject::QObject;

    // Row records of the lists; each row is a map with these keys.
    // news: title, date, body. voteSites: name, url.
    DUNMARR_PROPERTY(int, onlineCount, setOnlineCount, -1)
    DUNMARR_PROPERTY(QVariantList, news, setNews, {})
    DUNMARR_PROPERTY(QVariantList, voteSites, setVoteSites, {})
    DUNMARR_PROPERTY(QString, communityUrl, setCommunityUrl, {})
    DUNMARR_PROPERTY(dunmarr::ui::LauncherWindow::OpenFailure, openFailure, setOpenFailure,
                     LauncherWindow::OpenFailure::None)

signals:
    void openUrl(const QString& url);
};

// The install form (first run), and the game folder of an installed launcher
// (install-path, which the tools and the uninstall panel show). Written by
// install_panel; create-shortcuts is the player's choice, which only the
// window writes. While offered, the window shows the install panel.
class InstallRegion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the launcher window")

public:
    using QObject::QObject;

    DUNMARR_PROPERTY(bool, offered, setOffered, false)
    DUNMARR_PROPERTY(QString, installPath, setInstallPath, {})
    DUNMARR_PROPERTY(QString, examplePath, setExamplePath, {})
    DUNMARR_PROPERTY(dunmarr::ui::LauncherWindow::InstallError, installError, setInstallError,
                     LauncherWindow::InstallError::None)
    DUNMARR_PROPERTY(bool, createShortcuts, setCreateShortcuts, true)

signals:
    void browseFolder();
    void installPathEdited(const QString& text);
    void install();
};

// The settings panel's choices. Written by player_settings.
class SettingsRegion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the launcher window")

public:
    using QObject::QObject;

    // The download speed limit in MB/s (of 1024 × 1024 bytes; 0: no limit),
    // the downloads in flight at once (1 to 8), and the language ("" for the
    // system's, "en", "fr", "pl").
    DUNMARR_PROPERTY(double, downloadLimit, setDownloadLimit, 0.0)
    DUNMARR_PROPERTY(int, parallelDownloads, setParallelDownloads, 1)
    DUNMARR_PROPERTY(QString, language, setLanguage, {})

signals:
    // Each choice is applied and kept at once.
    void chooseDownloadLimit(double megabytesPerSecond);
    void chooseParallelDownloads(int count);
    void chooseLanguage(const QString& language);
};

// The uninstall panel: whether the game folder goes too (the player ticks it,
// the only property the window writes here), and how far it is. Written by
// uninstall. Once offered, the window shows the uninstall panel.
class UninstallRegion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the launcher window")

public:
    using QObject::QObject;

    DUNMARR_PROPERTY(bool, offered, setOffered, false)
    DUNMARR_PROPERTY(bool, deleteGameFolder, setDeleteGameFolder, false)
    DUNMARR_PROPERTY(dunmarr::ui::LauncherWindow::UninstallState, uninstallState, setUninstallState,
                     LauncherWindow::UninstallState::Asking)
    // The system keeps a list of installed programs the launcher is in (Windows).
    DUNMARR_PROPERTY(bool, programList, setProgramList, false)
    // Once done or failed: the game folder's fate, and whether the launcher's
    // own file goes only once the window closes (Windows).
    DUNMARR_PROPERTY(dunmarr::ui::LauncherWindow::UninstallFolder, folderFate, setFolderFate,
                     LauncherWindow::UninstallFolder::Kept)
    DUNMARR_PROPERTY(bool, removedAtTheEnd, setRemovedAtTheEnd, false)

signals:
    void uninstall();
};

inline LauncherWindow::LauncherWindow(QObject* parent)
    : QObject(parent),
      status_(new StatusRegion(this)),
      feeds_(new FeedsRegion(this)),
      install_(new InstallRegion(this)),
      settings_(new SettingsRegion(this)),
      uninstall_(new UninstallRegion(this)) {}

#undef DUNMARR_PROPERTY

}  // namespace dunmarr::ui
