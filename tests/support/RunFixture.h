#pragma once

#include "RecordingView.h"
#include "RunState.h"
#include "TempInstall.h"
#include "UpdateSite.h"

#include "run/phases/Plan.h"

#include <gtest/gtest.h>

// A run in a throw-away installation, shown on a recording view: decisions are checked
// directly, in milliseconds, with no window, server or pause.
class RunFixture : public ::testing::Test {
protected:
    TempInstall install;
    RecordingView view;
    UpdateRun run{view};
    // What planning hands the phases after it, for a test that begins with one of them.
    Plan plan;

    void SetUp() override { launch({}); }

    // Starts afresh with these command-line parameters.
    void launch(const QStringList &params) {
        run.takeParameters(params);
        run.setUpInstallation(install.dir());
    }
    // The manifest the run has fetched.
    void setManifest(const QString &text) { ::setManifest(run, text); }
    // The rows of the file table: name, MD5 text, status and directory, "|" between them.
    QStringList rows() {
        QStringList list;
        const FileTable &files = run.context().files;
        for (int i = 0; i < files.rowCount(); ++i) {
            const FileRow &r = files.row(i);
            list << r.name + u'|' + r.md5 + u'|' + statusText(r.status) + u'|' + r.directory;
        }
        return list;
    }
    // Stages a file of the update as a finished download would.
    void stage(const QString &name, const QByteArray &bytes) const { install.write("Update/" + name, bytes); }
};
