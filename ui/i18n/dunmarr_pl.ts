<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl" sourcelanguage="en">
<context>
    <name>Texts</name>
    <message>
        <source>PLAY</source>
        <translation>GRAJ</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pauza</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Wznów</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Ponów</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Narzędzia</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimalizuj</translation>
    </message>
    <message>
        <source>TOOLS</source>
        <translation>NARZĘDZIA</translation>
    </message>
    <message>
        <source>Check files</source>
        <translation>Sprawdź pliki</translation>
    </message>
    <message>
        <source>Checks every game file and downloads damaged ones again.</source>
        <translation>Sprawdza każdy plik gry i ponownie pobiera uszkodzone.</translation>
    </message>
    <message>
        <source>Clear cache</source>
        <translation>Wyczyść cache</translation>
    </message>
    <message>
        <source>Deletes %1 — the game rebuilds it on the next start.</source>
        <translation>Usuwa %1 — gra odtworzy go przy następnym starcie.</translation>
    </message>
    <message>
        <source>Open log</source>
        <translation>Otwórz dziennik</translation>
    </message>
    <message>
        <source>Open game folder</source>
        <translation>Otwórz folder gry</translation>
    </message>
    <message>
        <source>About</source>
        <translation>O programie</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zamknij</translation>
    </message>
    <message>
        <source>CLEAR CACHE</source>
        <translation>CZYSZCZENIE CACHE</translation>
    </message>
    <message>
        <source>Delete %1? Nothing else in the game folder is touched.</source>
        <translation>Usunąć %1? Nic innego w folderze gry nie zostanie ruszone.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Usuń</translation>
    </message>
    <message>
        <source>UNINSTALL</source>
        <translation>ODINSTALUJ</translation>
    </message>
    <message>
        <source>Remove the DunMarr launcher, its shortcuts and its entry in the list of installed programs?</source>
        <translation>Usunąć launcher DunMarr, jego skróty i wpis na liście zainstalowanych programów?</translation>
    </message>
    <message>
        <source>Remove the DunMarr launcher and its shortcuts?</source>
        <translation>Usunąć launcher DunMarr i jego skróty?</translation>
    </message>
    <message>
        <source>Also delete the game folder and everything in it:</source>
        <translation>Usuń też folder gry i całą jego zawartość:</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Odinstaluj</translation>
    </message>
    <message>
        <source>Uninstalling…</source>
        <translation>Odinstalowywanie…</translation>
    </message>
    <message>
        <source>Some files could not be removed. The log names them.</source>
        <translation>Nie udało się usunąć niektórych plików. Dziennik podaje, których.</translation>
    </message>
    <message>
        <source>The launcher is removed when you close this window.</source>
        <translation>Launcher zostanie usunięty po zamknięciu tego okna.</translation>
    </message>
    <message>
        <source>The launcher is removed.</source>
        <translation>Launcher został usunięty.</translation>
    </message>
    <message>
        <source>The game folder stays as it was.</source>
        <translation>Folder gry pozostaje bez zmian.</translation>
    </message>
    <message>
        <source>The game folder is deleted.</source>
        <translation>Folder gry został usunięty.</translation>
    </message>
    <message>
        <source>The game&apos;s files are deleted; the game folder stays with your own files in it (the log names them).</source>
        <translation>Pliki gry zostały usunięte; folder gry pozostaje z twoimi własnymi plikami (dziennik je wymienia).</translation>
    </message>
    <message>
        <source>The game folder stays as it was: it holds no record of the game&apos;s files, so it may not be a game folder.</source>
        <translation>Folder gry pozostaje bez zmian: nie ma w nim zapisu plików gry, więc może to nie być folder gry.</translation>
    </message>
    <message>
        <source>The game&apos;s files go with it; your own files stay in the game folder.</source>
        <translation>Pliki gry zostaną usunięte razem z nim; twoje własne pliki pozostaną w folderze gry.</translation>
    </message>
    <message>
        <source>WHERE TO INSTALL</source>
        <translation>GDZIE ZAINSTALOWAĆ</translation>
    </message>
    <message>
        <source>Choose a folder for the game. The launcher moves itself there and downloads the game files. A folder that already has the game is fine — only missing or outdated files are downloaded.</source>
        <translation>Wybierz folder na grę. Launcher przeniesie się tam i pobierze pliki gry. Może to być folder z już zainstalowaną grą — pobrane zostaną tylko brakujące lub nieaktualne pliki.</translation>
    </message>
    <message>
        <source>Game folder</source>
        <translation>Folder gry</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>Przeglądaj…</translation>
    </message>
    <message>
        <source>Create a shortcut on the desktop and in the menu</source>
        <translation>Utwórz skrót na pulpicie i w menu</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Zainstaluj</translation>
    </message>
    <message>
        <source>ABOUT</source>
        <translation>O PROGRAMIE</translation>
    </message>
    <message>
        <source>Licenses</source>
        <translation>Licencje</translation>
    </message>
    <message>
        <source>LICENSES</source>
        <translation>LICENCJE</translation>
    </message>
    <message>
        <source>Could not open it: xdg-open is not installed.</source>
        <translation>Nie można tego otworzyć: xdg-open nie jest zainstalowany.</translation>
    </message>
    <message>
        <source>Could not open it.</source>
        <translation>Nie można tego otworzyć.</translation>
    </message>
    <message>
        <source>Enter a full path, e.g. %1.</source>
        <translation>Podaj pełną ścieżkę, np. %1.</translation>
    </message>
    <message>
        <source>No permission to write to this folder. Choose another one.</source>
        <translation>Brak uprawnień do zapisu w tym folderze. Wybierz inny.</translation>
    </message>
    <message>
        <source>Could not install to this folder. Choose another one.</source>
        <translation>Nie udało się zainstalować w tym folderze. Wybierz inny.</translation>
    </message>
    <message>
        <source>Starting %1…</source>
        <translation>Uruchamianie %1…</translation>
    </message>
    <message>
        <source>%1 is missing from the game folder. Use Check files in the tools.</source>
        <translation>Brak pliku %1 w folderze gry. Użyj „Sprawdź pliki” w narzędziach.</translation>
    </message>
    <message>
        <source>The game needs Wine. Install it from your distribution&apos;s packages and try again.</source>
        <translation>Gra wymaga Wine. Zainstaluj go z pakietów swojej dystrybucji i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Could not start %1.</source>
        <translation>Nie udało się uruchomić %1.</translation>
    </message>
    <message>
        <source>%1 closed right after starting. Try Check files in the tools.</source>
        <translation>%1 zamknął się zaraz po uruchomieniu. Spróbuj „Sprawdź pliki” w narzędziach.</translation>
    </message>
    <message>
        <source>Cache cleared.</source>
        <translation>Cache wyczyszczony.</translation>
    </message>
    <message>
        <source>Could not clear the cache. Close the game and try again.</source>
        <translation>Nie udało się wyczyścić cache. Zamknij grę i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>Uruchamianie…</translation>
    </message>
    <message>
        <source>Updating the launcher…</source>
        <translation>Aktualizacja launchera…</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>Sprawdzanie aktualizacji…</translation>
    </message>
    <message>
        <source>Checking files… %1/%2</source>
        <translation>Sprawdzanie plików… %1/%2</translation>
    </message>
    <message>
        <source>Downloading %1/%2  (%3 / %4)  ·  %5</source>
        <translation>Pobieranie %1/%2  (%3 / %4)  ·  %5</translation>
    </message>
    <message>
        <source>Repairing %1/%2  (%3 / %4)  ·  %5</source>
        <translation>Naprawianie %1/%2  (%3 / %4)  ·  %5</translation>
    </message>
    <message>
        <source>Paused — %1 of %2 downloaded.</source>
        <translation>Wstrzymano — pobrano %1 z %2.</translation>
    </message>
    <message>
        <source>Up to date — ready to play.</source>
        <translation>Gra jest aktualna — możesz grać.</translation>
    </message>
    <message>
        <source>Updated to %1 — ready to play.</source>
        <translation>Zaktualizowano do %1 — możesz grać.</translation>
    </message>
    <message>
        <source>The update server is missing a file. Try again later.</source>
        <translation>Na serwerze aktualizacji brakuje pliku. Spróbuj później.</translation>
    </message>
    <message>
        <source>The update server is not working right now. Try again later.</source>
        <translation>Serwer aktualizacji teraz nie działa. Spróbuj później.</translation>
    </message>
    <message>
        <source>The update server is busy — trying again in %1 s.</source>
        <translation>Serwer aktualizacji jest zajęty — ponowna próba za %1 s.</translation>
    </message>
    <message>
        <source>Another program is using %1. Close it and try again.</source>
        <translation>Inny program używa pliku %1. Zamknij go i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Could not write to the game folder. Close the game and try again.</source>
        <translation>Nie można zapisać w folderze gry. Zamknij grę i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>The update server sent an invalid file list. Try again later.</source>
        <translation>Serwer aktualizacji przysłał błędną listę plików. Spróbuj później.</translation>
    </message>
    <message>
        <source>Not enough disk space: %1 more needed.</source>
        <translation>Za mało miejsca na dysku: potrzeba jeszcze %1.</translation>
    </message>
    <message>
        <source>The update server sent a file list that is not signed by DunMarr. Nothing was changed.</source>
        <translation>Serwer aktualizacji przysłał listę plików, która nie jest podpisana przez DunMarr. Niczego nie zmieniono.</translation>
    </message>
    <message>
        <source>The update server sent an older file list than this game folder has. Nothing was changed.</source>
        <translation>Serwer przysłał starszą listę plików niż ta w folderze gry. Niczego nie zmieniono.</translation>
    </message>
    <message>
        <source>The update server sent an expired file list. Check your computer&apos;s date. Nothing was changed.</source>
        <translation>Serwer przysłał wygasłą listę plików. Sprawdź datę w komputerze. Niczego nie zmieniono.</translation>
    </message>
    <message>
        <source>Could not update. Check your connection and try again.</source>
        <translation>Nie udało się zaktualizować. Sprawdź połączenie i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ustawienia</translation>
    </message>
    <message>
        <source>Download speed, downloads at once, language.</source>
        <translation>Prędkość pobierania, równoczesne pobierania, język.</translation>
    </message>
    <message>
        <source>SETTINGS</source>
        <translation>USTAWIENIA</translation>
    </message>
    <message>
        <source>Download speed limit</source>
        <translation>Limit prędkości</translation>
    </message>
    <message>
        <source>No limit</source>
        <translation>Bez limitu</translation>
    </message>
    <message>
        <source>%1 MB/s</source>
        <translation>%1 MB/s</translation>
    </message>
    <message>
        <source>%1 KB/s</source>
        <translation>%1 KB/s</translation>
    </message>
    <message>
        <source>Simultaneous downloads</source>
        <translation>Równoczesne pobierania</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Język</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>Język systemu</translation>
    </message>
    <message>
        <source>Uninstall…</source>
        <translation>Odinstaluj…</translation>
    </message>
    <message>
        <source>Could not reach the update server. You can still play version %1 as installed.</source>
        <translation>Nie udało się połączyć z serwerem aktualizacji. Możesz zagrać w zainstalowaną wersję %1.</translation>
    </message>
    <message>
        <source>The update server is not working right now. You can still play version %1 as installed.</source>
        <translation>Serwer aktualizacji teraz nie działa. Możesz zagrać w zainstalowaną wersję %1.</translation>
    </message>
    <message>
        <source>Wine is updating its configuration for the first start…</source>
        <translation>Wine aktualizuje konfigurację przed pierwszym uruchomieniem…</translation>
    </message>
    <message>
        <source>en_GB</source>
        <translation>pl_PL</translation>
    </message>
    <message>
        <source>d MMMM, HH:mm</source>
        <translation>d MMMM 'o' HH:mm</translation>
    </message>
    <message>
        <source>Patch %1 is ready. It applies on %2.</source>
        <translation>Patch %1 jest gotowy. Wejdzie w życie %2.</translation>
    </message>
</context>
</TS>
