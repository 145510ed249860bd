/*
 * Guards keyboard requests that finish later than they start. requestKeyboard hands out a token,
 * completeKeyboardRequest accepts it only while it is current, and whatever goes through
 * invalidate makes it stale.
 */
#include "ui/common/remote_text_input_state.h"

namespace lumora {

RemoteTextInputState::RemoteTextInputState(QObject* parent) : QObject(parent) {}

RemoteTextInputState::~RemoteTextInputState()
{
    ++m_token;
}

void RemoteTextInputState::invalidate(bool editing)
{
    ++m_token;
    m_editing = editing;
    Q_EMIT changed();
}

void RemoteTextInputState::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled)
        invalidate(false);
    else
        Q_EMIT changed();
}

int RemoteTextInputState::requestKeyboard(bool withFocusRequest, bool hasPrimaryFocus)
{
    if (!m_enabled || (!withFocusRequest && !hasPrimaryFocus))
        return -1;
    // Invalidate first, so the returned token is the new one and an earlier pending request can no
    // longer complete.
    invalidate(true);
    return m_token;
}

bool RemoteTextInputState::completeKeyboardRequest(int token, bool hasPrimaryFocus)
{
    if (token != m_token || !hasPrimaryFocus)
        return false;
    Q_EMIT keyboardShowRequested();
    return true;
}

void RemoteTextInputState::moved()
{
    invalidate(false);
    Q_EMIT keyboardHideRequested();
}

void RemoteTextInputState::focusLost()
{
    // A request still pending has editing set, so when it is false there is no token to make
    // stale.
    if (m_editing)
        invalidate(false);
}

void RemoteTextInputState::fieldReplaced()
{
    invalidate(false);
}

} // namespace lumora
