#pragma once

#include "FileBytes.h"
#include "Progress.h"

#include <functional>

// Runs job(i, chunkDone) for every i from 0 to count - 1 on up to four threads (one per
// core): publishing many small files waits on system calls more than on the disk, and a
// second core halves that. Jobs report bytes through chunkDone from their own thread; the
// progress is drawn from the calling thread only, which also counts the finished jobs. After
// a job throws, no new one starts, and the first exception is rethrown once all have stopped.
void runInParallel(qsizetype count, Progress &progress,
                   const std::function<void(qsizetype i, const ChunkDone &chunkDone)> &job);
