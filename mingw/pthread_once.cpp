// pthread_once for the mingw-w64 builds, in place of winpthreads' own, which
// every std::call_once reaches (every binary links with
// -Wl,--wrap=pthread_once: cmake/windows.cmake).
//
// winpthreads runs the function under a mutex that it keeps per flag address
// and releases only when the function returns. When the function throws, as a
// C++ std::call_once function may, the mutex stays locked and the address
// stays registered: the next call on that flag, or on any flag later built at
// the same address, waits forever. CGAL's lazy exact numbers call std::call_once
// on every evaluation, and an evaluation can throw (out of memory, a failed
// check): under Excel a later calculation would hang.
//
// Here a throwing function leaves the flag as if never called, and the
// exception goes on to the caller, as C++ specifies for std::call_once: the
// next call runs the function again. Calls on other threads wait while the
// function runs, without any lock held across it, so that nested calls on
// other flags cannot deadlock.
#include <pthread.h>
#include <windows.h>

#include <cerrno>

namespace {

// The states of a flag; PTHREAD_ONCE_INIT is 0 and winpthreads marks a done
// flag with 1.
constexpr LONG notRun = 0;
constexpr LONG done = 1;
constexpr LONG running = 2;

// Calls that wait for a run on another thread sleep on stateChanged. A run
// that ends wakes them only when there are any: CGAL runs its functions by
// the million, and a wake costs a system call under Wine.
SRWLOCK waitLock = SRWLOCK_INIT;
CONDITION_VARIABLE stateChanged = CONDITION_VARIABLE_INIT;
volatile LONG nbWaiting = 0;

// Publishes the end of a run, normal or by an exception.
class RunEnd
{
public:
    explicit RunEnd(volatile LONG* state) : state_(state) {}
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;
    ~RunEnd()
    {
        InterlockedExchange(state_, completed_ ? done : notRun);
        // A waiter counts itself before it reads the state: either it is
        // counted here, or it reads the state just published.
        if (InterlockedCompareExchange(&nbWaiting, 0, 0) != 0) {
            AcquireSRWLockExclusive(&waitLock);  // the waiter is asleep
            ReleaseSRWLockExclusive(&waitLock);
            WakeAllConditionVariable(&stateChanged);
        }
    }
    void complete() { completed_ = true; }

private:
    volatile LONG* state_;
    bool completed_ = false;
};

// Whether this call runs the function (false: another call has run it).
bool claimRun(volatile LONG* state)
{
    LONG now = InterlockedCompareExchange(state, running, notRun);
    if (now != running)
        return now == notRun;
    AcquireSRWLockExclusive(&waitLock);
    InterlockedIncrement(&nbWaiting);
    for (;;) {
        now = InterlockedCompareExchange(state, running, notRun);
        if (now != running)
            break;
        SleepConditionVariableSRW(&stateChanged, &waitLock, INFINITE, 0);
    }
    InterlockedDecrement(&nbWaiting);
    ReleaseSRWLockExclusive(&waitLock);
    return now == notRun;
}

} // namespace

extern "C" int __wrap_pthread_once(pthread_once_t* once, void (*function)(void))
{
    static_assert(sizeof(pthread_once_t) == sizeof(LONG));
    if (once == nullptr || function == nullptr)
        return EINVAL;
    auto* state = reinterpret_cast<volatile LONG*>(once);
    if (!claimRun(state))
        return 0;
    RunEnd end(state);
    function();
    end.complete();
    return 0;
}
