#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A product that holds its own files hands the update over: it starts the updater with these
// options after the first two parameters and ends; the updater waits for it, runs, and starts
// it again.
struct HandOff {
    qint64 waitForPid = 0; // 0: wait for nobody
    int waitSeconds = 30;
    QString thenStart; // empty: start nothing
    QStringList thenStartArguments;
};

// The options from the third parameter on; every word after --then-start=PROGRAM is PROGRAM's.
// What it cannot use it says on standard error and leaves out; the run goes on.
HandOff readHandOff(const QStringList &params);

// Waits for the product to end, at most the bound given; a product still running then meets the
// update's question about files in use.
void waitForProduct(const HandOff &handOff);

// Once the run has ended, whatever its outcome: starts the program named, in the installation
// directory (where a relative path leads from), with the environment the updater was started in.
void startProduct(const HandOff &handOff, const QString &installationDir,
                  const QProcessEnvironment &environment);
