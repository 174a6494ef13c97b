#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace zarq {

// When to try a failed sign-in again by itself: after the first delay, then twice as long
// each time up to the longest (1, 2, 4, then every 5 minutes by default), until a sign-in
// succeeds or the schedule is stopped. now() tries at once (a network change, a resume) and
// starts the delays afresh. Both programs follow it: the window and the headless program.
class RetrySchedule : public QObject {
public:
    explicit RetrySchedule(std::function<void()> attempt, QObject* parent = nullptr);

    void setDelays(int firstMs, int longestMs);
    // A sign-in failed for a reason a later try may not meet: the next try is scheduled.
    void failed();
    // A sign-in succeeded, or the user took over: nothing more is tried; the delays start afresh.
    void stop();
    // While a try is scheduled: makes it now. Otherwise nothing.
    void now();

    bool pending() const { return m_timer.isActive(); }
    // How long until the scheduled try; -1 without one.
    int remainingMs() const { return m_timer.remainingTime(); }
    int nextDelayMs() const { return m_nextMs; }

private:
    std::function<void()> m_attempt;
    QTimer m_timer;
    int m_firstMs = 60000;
    int m_longestMs = 300000;
    int m_nextMs = 60000;
};

} // namespace zarq
