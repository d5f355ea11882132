#pragma once

// Qt's animations (a blend, a shake, a slide) on a clock the test moves:
// while a SteppedAnimations lives, an animation runs only as far as step()
// takes it, so every frame between its start and its end is seen, however
// slow the machine (on Qt's own clock a late first frame jumps to the end).

#include <QAnimationDriver>
#include <QCoreApplication>

class SteppedAnimations : public QAnimationDriver {
public:
    SteppedAnimations() { install(); }
    ~SteppedAnimations() override { uninstall(); }
    SteppedAnimations(const SteppedAnimations&) = delete;
    SteppedAnimations& operator=(const SteppedAnimations&) = delete;

    /// Moves the animations' time `ms` forward, after letting the ones
    /// started since the last step join in.
    void step(int ms) {
        QCoreApplication::processEvents();
        m_now += ms;
        advance();
    }

    qint64 elapsed() const override { return m_now - m_startedAt; }

protected:
    void start() override {
        m_startedAt = m_now;
        QAnimationDriver::start();
    }

private:
    qint64 m_now = 0;
    qint64 m_startedAt = 0;
};
