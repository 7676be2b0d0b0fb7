// Races on purpose in our own code on a Qt pool thread. ThreadSanitizer must
// report it: a suppression that hides this hides our real races too.
#include <QCoreApplication>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace ORV {

class RaceCanary
{
public:
    void Count()
    {
        for (int i = 0; i < 1000; ++i) {
            ++m_nCount;
        }
    }

    int GetCount() const
    {
        return m_nCount;
    }

private:
    int m_nCount = 0;
};

} // namespace ORV

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // On the heap: ThreadSanitizer misses this race on the main thread's stack.
    const auto canary = std::make_unique<ORV::RaceCanary>();
    QFuture<void> onPool = QtConcurrent::run(canary.get(), &ORV::RaceCanary::Count);
    canary->Count();
    onPool.waitForFinished();
    return canary->GetCount() > 0 ? 0 : 1;
}
