#pragma once

// The loopback fake provider on a thread of its own, for the benchmarks: the calling thread's
// figures are then the client's alone.

#include "fake_provider.h"

#include <QObject>
#include <QThread>

namespace lumora::bench {

class ProviderThread
{
public:
    ProviderThread()
    {
        m_thread.start();
        m_anchor = new QObject;
        m_anchor->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_anchor,
            [this] {
                m_provider = new fake::FakeProvider;
                m_provider->listen();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ProviderThread()
    {
        QMetaObject::invokeMethod(
            m_anchor,
            [this] {
                delete m_provider;
                delete m_anchor;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    ProviderThread(const ProviderThread&) = delete;
    ProviderThread& operator=(const ProviderThread&) = delete;

    // Touch it from the provider's thread only, apart from its addresses.
    fake::FakeProvider& provider() const { return *m_provider; }

private:
    QThread m_thread;
    QObject* m_anchor = nullptr;
    fake::FakeProvider* m_provider = nullptr;
};

} // namespace lumora::bench
