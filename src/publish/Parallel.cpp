/*
 * Spreads numbered jobs over a few threads that draw from one shared counter, while the calling
 * thread draws the progress and finally rethrows the first failure.
 */
#include "Parallel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

void runInParallel(qsizetype count, Progress &progress,
                   const std::function<void(qsizetype i, const ChunkDone &chunkDone)> &job) {
    std::atomic<qsizetype> next = 0;
    std::atomic<qint64> bytesDone = 0;
    std::atomic<qint64> jobsDone = 0;
    std::atomic<bool> stop = false;
    std::mutex mutex;
    std::condition_variable finished;
    std::exception_ptr failure;
    const ChunkDone chunkDone = [&bytesDone](qint64 n) { bytesDone += n; };

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Count 2 on 16 cores gives 2 workers; count 0 still gives one, which finds no job and ends.
    const qsizetype workers =
        std::clamp<qsizetype>(std::min<qsizetype>(cores, 4), 1, std::max<qsizetype>(count, 1));
    qsizetype running = workers;
    const auto work = [&] {
        try {
            // next++ hands each index to one thread only. After a failure, a claimed index is
            // dropped unrun.
            for (qsizetype i = next++; i < count && !stop; i = next++) {
                job(i, chunkDone);
                ++jobsDone;
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
        const std::lock_guard lock(mutex);
        --running;
        finished.notify_all();
    };
    std::vector<std::thread> threads;
    for (qsizetype i = 0; i < workers; ++i)
        threads.emplace_back(work);

    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            // The timeout redraws the progress even when no thread ends; drawing happens unlocked
            // so that it holds up no worker.
            finished.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            progress.set(bytesDone, jobsDone);
            lock.lock();
        }
    }
    // The threads use this function's locals, so they must end before it returns or throws.
    for (std::thread &thread : threads)
        thread.join();
    progress.set(bytesDone, jobsDone);
    if (failure)
        std::rethrow_exception(failure);
}
