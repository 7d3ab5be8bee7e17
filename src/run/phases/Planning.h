#pragma once

#include "Plan.h"

#include <QSet>
#include <QStringList>
#include <optional>

class RunContext;
struct FileDigests;

// Planning: the file table is built from the manifest and classified against the installed and
// staged files, the files the release removes are kept where they still are the previous
// release's, and the mode decides how the run goes on. The manifest is read in one step, with
// nothing in between that could let the window close under it.
class Planning {
public:
    explicit Planning(RunContext &context);

    // Nothing when the run stopped (it has said why).
    std::optional<Plan> plan();

    enum class Next { Done, Download, DownloadPage };
    // How the run goes on, by the manifest's mode; an installation older than the release's
    // MinimumVersion= is offered the download page instead of an update in place. When every
    // file is current, what that road asks is done here (a visible run says so and records the
    // version) and the run is done.
    Next nextStep(const Plan &plan);

private:
    // From the manifest, in this order: the files the release removes, then the rows. False
    // when the run has stopped.
    bool readRemovals(const Manifest &manifest);
    bool readRows(const Manifest &manifest);
    // Which rows are staged by path (StagingLayout.h), or why the rows cannot be staged apart.
    std::optional<RowRefusal> layOutStagedCopies(const Manifest &manifest);
    bool classifyRows();
    void noteThePlan();
    // Why an installation may not be updated in place by a release naming `minimum` as its
    // MinimumVersion=, or nothing when it may (or the release names none).
    std::optional<QString> belowMinimumVersion(const QString &minimum) const;
    void planRemovals();
    // A regular file lies at path and matches the row. For the installed file of a row with
    // patches, keeps the patch whose base it is, when it does not match.
    bool matchingFileAt(const QString &path, int row, bool installed = false);
    void choosePatch(qint32 index, const FileDigests &installed);
    // The names of the entries of the update directory.
    QSet<QString> stagedNames() const;
    // Whether row k's staged copy lies in the update directory, whose entries are stagedNames.
    bool hasStagedCopy(const QSet<QString> &stagedNames, int k) const;
    // currentNames: the staged names of current files that have a staged copy.
    void dropUnneededStagedCopies(const QStringList &currentNames);
    void forgetRemovalOf(const QString &directory, const QString &name);
    // Nothing has been fetched or changed yet; the run ends here and says which entry it was.
    void refuse(const RowRefusal &refusal);

    RunContext &m_context;
    Plan m_plan;
    // The patches the manifest offers, by manifest number, for the rows that offer any.
    QHash<qint32, QList<FilePatch>> m_offered;
};
