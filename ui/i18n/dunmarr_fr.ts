<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>Texts</name>
    <message>
        <source>PLAY</source>
        <translation>JOUER</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reprendre</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Outils</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Réduire</translation>
    </message>
    <message>
        <source>TOOLS</source>
        <translation>OUTILS</translation>
    </message>
    <message>
        <source>Check files</source>
        <translation>Vérifier les fichiers</translation>
    </message>
    <message>
        <source>Checks every game file and downloads damaged ones again.</source>
        <translation>Vérifie tous les fichiers du jeu et retélécharge ceux qui sont endommagés.</translation>
    </message>
    <message>
        <source>Clear cache</source>
        <translation>Vider le cache</translation>
    </message>
    <message>
        <source>Deletes %1 — the game rebuilds it on the next start.</source>
        <translation>Supprime %1 — le jeu le recrée au prochain démarrage.</translation>
    </message>
    <message>
        <source>Open log</source>
        <translation>Ouvrir le journal</translation>
    </message>
    <message>
        <source>Open game folder</source>
        <translation>Ouvrir le dossier du jeu</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>CLEAR CACHE</source>
        <translation>VIDER LE CACHE</translation>
    </message>
    <message>
        <source>Delete %1? Nothing else in the game folder is touched.</source>
        <translation>Supprimer %1 ? Rien d&apos;autre dans le dossier du jeu ne sera touché.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>UNINSTALL</source>
        <translation>DÉSINSTALLER</translation>
    </message>
    <message>
        <source>Remove the DunMarr launcher, its shortcuts and its entry in the list of installed programs?</source>
        <translation>Supprimer le lanceur DunMarr, ses raccourcis et son entrée dans la liste des programmes installés ?</translation>
    </message>
    <message>
        <source>Remove the DunMarr launcher and its shortcuts?</source>
        <translation>Supprimer le lanceur DunMarr et ses raccourcis ?</translation>
    </message>
    <message>
        <source>Also delete the game folder and everything in it:</source>
        <translation>Supprimer aussi le dossier du jeu et tout son contenu :</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Désinstaller</translation>
    </message>
    <message>
        <source>Uninstalling…</source>
        <translation>Désinstallation…</translation>
    </message>
    <message>
        <source>Some files could not be removed. The log names them.</source>
        <translation>Certains fichiers n&apos;ont pas pu être supprimés. Le journal les nomme.</translation>
    </message>
    <message>
        <source>The launcher is removed when you close this window.</source>
        <translation>Le lanceur sera supprimé à la fermeture de cette fenêtre.</translation>
    </message>
    <message>
        <source>The launcher is removed.</source>
        <translation>Le lanceur est supprimé.</translation>
    </message>
    <message>
        <source>The game folder stays as it was.</source>
        <translation>Le dossier du jeu reste tel quel.</translation>
    </message>
    <message>
        <source>The game folder is deleted.</source>
        <translation>Le dossier du jeu est supprimé.</translation>
    </message>
    <message>
        <source>The game&apos;s files are deleted; the game folder stays with your own files in it (the log names them).</source>
        <translation>Les fichiers du jeu sont supprimés ; le dossier du jeu reste, avec tes propres fichiers (le journal les nomme).</translation>
    </message>
    <message>
        <source>The game folder stays as it was: it holds no record of the game&apos;s files, so it may not be a game folder.</source>
        <translation>Le dossier du jeu reste tel quel : il ne contient aucune trace des fichiers du jeu, ce n&apos;est peut-être pas un dossier de jeu.</translation>
    </message>
    <message>
        <source>The game&apos;s files go with it; your own files stay in the game folder.</source>
        <translation>Les fichiers du jeu partiront avec lui ; tes propres fichiers restent dans le dossier du jeu.</translation>
    </message>
    <message>
        <source>WHERE TO INSTALL</source>
        <translation>OÙ INSTALLER</translation>
    </message>
    <message>
        <source>Choose a folder for the game. The launcher moves itself there and downloads the game files. A folder that already has the game is fine — only missing or outdated files are downloaded.</source>
        <translation>As-tu déjà le client du jeu sur ce PC ? Si oui, clique sur « Parcourir » et choisis le dossier qui contient Wow.exe : seuls les fichiers manquants ou différents seront téléchargés, le reste ne sera pas retouché. Si tu ne l&apos;as pas, laisse le dossier proposé ci-dessous — le launcher téléchargera le jeu complet à cet endroit.</translation>
    </message>
    <message>
        <source>Game folder</source>
        <translation>Dossier du jeu</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>Parcourir…</translation>
    </message>
    <message>
        <source>Create a shortcut on the desktop and in the menu</source>
        <translation>Créer un raccourci sur le bureau et dans le menu</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installer</translation>
    </message>
    <message>
        <source>ABOUT</source>
        <translation>À PROPOS</translation>
    </message>
    <message>
        <source>Licenses</source>
        <translation>Licences</translation>
    </message>
    <message>
        <source>LICENSES</source>
        <translation>LICENCES</translation>
    </message>
    <message>
        <source>Could not open it: xdg-open is not installed.</source>
        <translation>Impossible de l&apos;ouvrir : xdg-open n&apos;est pas installé.</translation>
    </message>
    <message>
        <source>Could not open it.</source>
        <translation>Impossible de l&apos;ouvrir.</translation>
    </message>
    <message>
        <source>Enter a full path, e.g. %1.</source>
        <translation>Saisis un chemin complet, par exemple %1.</translation>
    </message>
    <message>
        <source>No permission to write to this folder. Choose another one.</source>
        <translation>Pas la permission d&apos;écrire dans ce dossier. Choisis-en un autre.</translation>
    </message>
    <message>
        <source>Could not install to this folder. Choose another one.</source>
        <translation>Impossible d&apos;installer dans ce dossier. Choisis-en un autre.</translation>
    </message>
    <message>
        <source>Starting %1…</source>
        <translation>Démarrage de %1…</translation>
    </message>
    <message>
        <source>%1 is missing from the game folder. Use Check files in the tools.</source>
        <translation>%1 est manquant dans le dossier du jeu. Utilise Vérifier les fichiers dans les outils.</translation>
    </message>
    <message>
        <source>The game needs Wine. Install it from your distribution&apos;s packages and try again.</source>
        <translation>Le jeu a besoin de Wine. Installe-le depuis les paquets de ta distribution et réessaie.</translation>
    </message>
    <message>
        <source>Could not start %1.</source>
        <translation>Impossible de démarrer %1.</translation>
    </message>
    <message>
        <source>%1 closed right after starting. Try Check files in the tools.</source>
        <translation>%1 s&apos;est fermé juste après le démarrage. Essaie Vérifier les fichiers dans les outils.</translation>
    </message>
    <message>
        <source>Cache cleared.</source>
        <translation>Cache vidé.</translation>
    </message>
    <message>
        <source>Could not clear the cache. Close the game and try again.</source>
        <translation>Impossible de vider le cache. Ferme le jeu et réessaie.</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>Démarrage…</translation>
    </message>
    <message>
        <source>Updating the launcher…</source>
        <translation>Mise à jour du launcher…</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>Recherche de mises à jour…</translation>
    </message>
    <message>
        <source>Checking files… %1/%2</source>
        <translation>Vérification des fichiers… %1/%2</translation>
    </message>
    <message>
        <source>Downloading %1/%2  (%3 / %4)  ·  %5</source>
        <translation>Téléchargement %1/%2  (%3 / %4)  ·  %5</translation>
    </message>
    <message>
        <source>Repairing %1/%2  (%3 / %4)  ·  %5</source>
        <translation>Réparation %1/%2  (%3 / %4)  ·  %5</translation>
    </message>
    <message>
        <source>Paused — %1 of %2 downloaded.</source>
        <translation>En pause — %1 sur %2 téléchargés.</translation>
    </message>
    <message>
        <source>Up to date — ready to play.</source>
        <translation>À jour — prêt à jouer.</translation>
    </message>
    <message>
        <source>Updated to %1 — ready to play.</source>
        <translation>Mis à jour vers %1 — prêt à jouer.</translation>
    </message>
    <message>
        <source>The update server is missing a file. Try again later.</source>
        <translation>Il manque un fichier sur le serveur de mise à jour. Réessaie plus tard.</translation>
    </message>
    <message>
        <source>The update server is not working right now. Try again later.</source>
        <translation>Le serveur de mise à jour ne fonctionne pas pour le moment. Réessaie plus tard.</translation>
    </message>
    <message>
        <source>The update server is busy — trying again in %1 s.</source>
        <translation>Le serveur de mise à jour est occupé — nouvel essai dans %1 s.</translation>
    </message>
    <message>
        <source>Another program is using %1. Close it and try again.</source>
        <translation>Un autre programme utilise %1. Ferme-le et réessaie.</translation>
    </message>
    <message>
        <source>Could not write to the game folder. Close the game and try again.</source>
        <translation>Impossible d&apos;écrire dans le dossier du jeu. Ferme le jeu et réessaie.</translation>
    </message>
    <message>
        <source>The update server sent an invalid file list. Try again later.</source>
        <translation>Le serveur de mise à jour a envoyé une liste de fichiers invalide. Réessaie plus tard.</translation>
    </message>
    <message>
        <source>Not enough disk space: %1 more needed.</source>
        <translation>Pas assez d&apos;espace disque : il manque encore %1.</translation>
    </message>
    <message>
        <source>The update server sent a file list that is not signed by DunMarr. Nothing was changed.</source>
        <translation>Le serveur a envoyé une liste de fichiers non signée par DunMarr. Rien n&apos;a été modifié.</translation>
    </message>
    <message>
        <source>The update server sent an older file list than this game folder has. Nothing was changed.</source>
        <translation>Le serveur a envoyé une liste de fichiers plus ancienne que celle du jeu. Rien n&apos;a été modifié.</translation>
    </message>
    <message>
        <source>The update server sent an expired file list. Check your computer&apos;s date. Nothing was changed.</source>
        <translation>Liste de fichiers expirée : vérifie la date de ton ordinateur. Rien n&apos;a été modifié.</translation>
    </message>
    <message>
        <source>Could not update. Check your connection and try again.</source>
        <translation>Impossible de mettre à jour. Vérifie ta connexion et réessaie.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Download speed, downloads at once, language.</source>
        <translation>Vitesse de téléchargement, téléchargements simultanés, langue.</translation>
    </message>
    <message>
        <source>SETTINGS</source>
        <translation>PARAMÈTRES</translation>
    </message>
    <message>
        <source>Download speed limit</source>
        <translation>Limite de vitesse</translation>
    </message>
    <message>
        <source>No limit</source>
        <translation>Aucune limite</translation>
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
        <translation>Téléchargements simultanés</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>Langue du système</translation>
    </message>
    <message>
        <source>Uninstall…</source>
        <translation>Désinstaller…</translation>
    </message>
    <message>
        <source>Could not reach the update server. You can still play version %1 as installed.</source>
        <translation>Impossible de joindre le serveur de mise à jour. Tu peux quand même jouer à la version %1 installée.</translation>
    </message>
    <message>
        <source>The update server is not working right now. You can still play version %1 as installed.</source>
        <translation>Le serveur de mise à jour a un problème. Tu peux quand même jouer à la version %1 installée.</translation>
    </message>
    <message>
        <source>Wine is updating its configuration for the first start…</source>
        <translation>Wine met à jour sa configuration pour le premier lancement…</translation>
    </message>
    <message>
        <source>en_GB</source>
        <translation>fr_FR</translation>
    </message>
    <message>
        <source>d MMMM, HH:mm</source>
        <translation>d MMMM 'à' HH:mm</translation>
    </message>
    <message>
        <source>Patch %1 is ready. It applies on %2.</source>
        <translation>Le patch %1 est prêt. Il s’appliquera le %2.</translation>
    </message>
</context>
</TS>
