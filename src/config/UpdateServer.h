#pragma once

#include <QString>

// The maker's web server: the manifest is its "/UpdateInfo.txt" (a channel's its own, see
// Installation::manifestUrl()), and its address is the download page offered when the manifest
// names none. Config.ini's [Update] Server replaces the address built into the program.
QString builtInUpdateServer();
QString updateServer(const QString &appDir);

// The release channel Config.ini's [Update] Channel names, blanks at either end aside; empty for
// the main releases. Not checked here: see Installation::channel().
QString configuredChannel(const QString &appDir);

// A file of PEM certificates to trust for HTTPS besides the system's (Config.ini's [Update]
// CertificateFile, relative to the installation or absolute), for a maker whose servers use a
// certificate of their own. Empty when none is named.
QString trustedCertificates(const QString &appDir);

// The proxy Config.ini's [Update] Proxy names for every request, FTP included; empty when none
// is named (the environment's proxy variables then apply to web requests).
QString configuredProxy(const QString &appDir);

// Whether each run is recorded in Update/update.log: yes unless Config.ini says [Update] Log=0.
bool recordsRuns(const QString &appDir);
