// A Windows program that changes its own file while it runs, as the updater does when a release
// replaces it: it reads one command a line, does it and answers "ok" or "failed" (a recovery
// answers with its record's line), until its input ends. Run from a copy, in an installation of
// its own: its folder is the installation.
//
//   back-up          its file backed up to <its file>.bak
//   replace FILE     FILE copied over its file
//   remove FILE      FILE removed
//   restore          <its file>.bak put back over its file
//   recover          the start's recovery of its installation
#include "platform/FileSystem.h"
#include "run/Installation.h"
#include "run/phases/InstallRecovery.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

QString answer(const QString &command, const QString &argument) {
    const QString own = QCoreApplication::applicationFilePath();
    const QString backup = own + QStringLiteral(".bak");
    bool ok = false;
    if (command == QLatin1String("back-up")) {
        ok = platform::backUpFile(own, backup);
    } else if (command == QLatin1String("replace")) {
        ok = platform::replaceWithCopy(argument, own, backup);
    } else if (command == QLatin1String("remove")) {
        ok = platform::removeFile(argument);
    } else if (command == QLatin1String("restore")) {
        ok = platform::restoreBackup(backup, own);
    } else if (command == QLatin1String("recover")) {
        Installation installation;
        installation.setDirectory(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        const InstallRecovery::Outcome outcome = InstallRecovery::recover(installation);
        return outcome.result == InstallRecovery::Result::NothingToDo ? QStringLiteral("nothing to do")
                                                                      : InstallRecovery::describe(outcome);
    } else {
        return QStringLiteral("unknown command");
    }
    return ok ? QStringLiteral("ok") : QStringLiteral("failed");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        const QString text = QString::fromUtf8(line).trimmed();
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        const QString command = space < 0 ? text : text.left(space);
        const QString argument = space < 0 ? QString() : text.mid(space + 1);
        std::printf("%s\n", answer(command, argument).toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}
