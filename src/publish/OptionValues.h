#pragma once

#include <QString>
#include <QStringList>

// Reading one option's text as the updater will read the value it ends up as. Each throws
// UsageError naming the option and what it wants.

struct UsageError {
    QString message;
};

// "0" or "1": the only modes in which the updater does something after planning.
qint32 modeValue(const QString &text);

// Plain decimal digits from 1 to 65535; no blanks, sign or hexadecimal, which the updater
// reads differently or not at all.
qint32 portValue(const QString &option, const QString &text);

// One of words, ignoring letter case; the result is the word as listed.
QString choiceValue(const QString &option, const QString &text, const QStringList &words);

// A host name or address the updater can put into its FTP address.
QString hostValue(const QString &option, const QString &text);

// An http:// or https:// address: the only pages the updater opens.
QString pageValue(const QString &option, const QString &text);

// A version text: not empty, and no blank at either end, which the updater would record.
QString versionValue(const QString &option, const QString &text);

// A percentage from 0 to 100 in plain digits.
qint32 percentValue(const QString &option, const QString &text);

// A version of dotted numbers ("2", "2.1", "2.10.3"), as the updater compares them.
QString dottedVersionValue(const QString &option, const QString &text);

// The one line a password file holds; a single line break at its end is dropped.
QString passwordFromFile(const QString &option, const QString &path);

// An http:// or https:// address that file names are put after: one without a closing '/' gets
// one, so "https://host/release" and "https://host/release/" both mean the directory.
QString baseAddressValue(const QString &option, const QString &text);
