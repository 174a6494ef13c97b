#include "session/RetrySchedule.h"

#include <algorithm>

namespace zarq {

RetrySchedule::RetrySchedule(std::function<void()> attempt, QObject* parent)
    : QObject(parent), m_attempt(std::move(attempt)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_attempt(); });
}

void RetrySchedule::setDelays(int firstMs, int longestMs) {
    m_firstMs = std::max(1, firstMs);
    m_longestMs = std::max(m_firstMs, longestMs);
    m_nextMs = m_firstMs;
}

void RetrySchedule::failed() {
    // A failure while a try is already scheduled (a second box, a failed heartbeat behind a
    // failed sign-in) does not push that try further away.
    if (m_timer.isActive())
        return;
    m_timer.start(m_nextMs);
    m_nextMs = std::min(m_nextMs * 2, m_longestMs);
}

void RetrySchedule::stop() {
    m_timer.stop();
    m_nextMs = m_firstMs;
}

void RetrySchedule::now() {
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    m_nextMs = m_firstMs;
    m_attempt();
}

} // namespace zarq
