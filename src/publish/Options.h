#pragma once

#include "OptionValues.h"
#include "Publish.h"

#include <QCommandLineParser>

// The environment variable the FTP password may come from, so that it shows in no process
// list.
inline constexpr char PasswordVariable[] = "ORVENDAL_FTP_PASSWORD";

// Every option with its help text, and the positional arguments.
void addPublishOptions(QCommandLineParser &parser);

// The request the command line asks for, every value checked as the updater will read it.
// Throws UsageError with a one-line message naming the option.
PublishRequest requestFrom(const QCommandLineParser &parser);
