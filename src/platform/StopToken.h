#pragma once

#include <QtGlobal>

namespace platform {

// The one way a stop reaches whatever the run is waiting on: the Cancel button, Esc, the close
// button and the window's close event all trip the same token, and every wait (a transfer, a
// login, a patch being applied) asks it. A closed window outranks a cancel and is never undone:
// a new Start clears only a cancel.
class StopToken {
public:
    enum class Reason : quint8 { None, Cancelled, WindowClosed };

    void request(Reason reason) {
        if (reason > m_reason)
            m_reason = reason;
    }
    // A new run begins: a cancel of the run before no longer counts.
    void clearCancel() {
        if (m_reason == Reason::Cancelled)
            m_reason = Reason::None;
    }

    bool requested() const { return m_reason != Reason::None; }
    explicit operator bool() const { return requested(); }
    bool windowClosed() const { return m_reason == Reason::WindowClosed; }
    Reason reason() const { return m_reason; }

private:
    Reason m_reason = Reason::None;
};

// Whether a token was given and is tripped.
inline bool stopped(const StopToken *token) {
    return token && token->requested();
}

} // namespace platform
