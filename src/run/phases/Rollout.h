#pragma once

#include <QString>

class Manifest;
class QRandomGenerator;
class RunContext;

// A release handed out step by step (the manifest's Rollout=, a percentage): an installation
// that checks by itself (a silent run, or one started with "run") takes it only when the number
// it drew once, from 0 to 99, is below the percentage, so that raising the percentage on the
// server brings in more installations and never drops one that took it. A run the user started
// with Start is the user's choice and takes any release. The number is drawn the first time a
// release handed out step by step is met, and kept in Config.ini: an installation that never
// meets one never draws.
class Rollout {
public:
    explicit Rollout(RunContext &context);

    // An installation's number: 0 to 99, each as likely.
    static int draw(QRandomGenerator &generator);
    // Whether an installation with `number` takes a release handed out to `percent` of them.
    static bool takes(int number, int percent) { return number < percent; }

    // Whether the run goes on with the manifest fetched. When it is held back, the record says
    // why, a silent run ends and a visible one says so and is ready for Start. `byItself`: the
    // run was begun by the start-up timer, not by the user.
    bool admits(const Manifest &manifest, bool byItself);

private:
    void holdBack(const QString &why);

    RunContext &m_context;
};
