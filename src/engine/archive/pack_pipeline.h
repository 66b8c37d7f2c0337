#pragma once
// The worker pool of the zip writer: workers read and compress members (or
// chunks of big files) into buffers, in parallel and ahead of the writer,
// which takes the finished jobs strictly in member order. Memory is bounded:
// a job starts only while the bytes held by unfinished and unwritten jobs
// stay within the budget (one job may always run). Members come from a feed
// as the workers need them, so a run of any size keeps every worker busy to
// its end, and only the members in flight are held.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/archive/pack_job.h"

namespace pellmar::archive {

// What one chunk job of a big file holds: its input (with room for the
// bytes before it) and deflate's worst case for its output, as capacities.
std::size_t ChunkJobCost(const PackSettings& settings);

// Hands out the next member to pack, in member order; false when there are
// no more. Called under the pipeline's lock, by a worker or the writer.
using ItemFeed = std::function<bool(PackItem&)>;

class PackPipeline {
  public:
    PackPipeline(ItemFeed feed, const PackSettings& settings, unsigned threads,
                 std::size_t memoryBudget, BufferPool& pool);
    ~PackPipeline();
    PackPipeline(const PackPipeline&) = delete;
    PackPipeline& operator=(const PackPipeline&) = delete;

    // The next job in member order once it is finished; nullptr after the
    // last. Rethrows what the feed threw, once the jobs before are written.
    std::unique_ptr<Job> Next();
    // The writer is done with a job: its memory goes back to the budget,
    // and the member goes with its last job.
    void Done(std::unique_ptr<Job> job);

  private:
    void Worker();
    // The member to start next (taken from the feed when needed); nullptr
    // when the feed has ended.
    const PackItem* PeekLocked();
    bool Exhausted();
    std::size_t NextCost();
    // Wakes the writer if it waits and the oldest job is finished.
    void WakeWriterLocked();
    std::unique_ptr<Job> MakeJob();

    ItemFeed feed_;
    const PackSettings settings_;
    const std::size_t budget_;
    const std::size_t maxJobs_;
    BufferPool& pool_;

    std::mutex mutex_;
    std::condition_variable workCv_;
    std::condition_variable doneCv_;
    bool stop_ = false;
    bool writerWaiting_ = false;
    int idleWorkers_ = 0;
    // Members handed out by the feed and not yet written; references to
    // them stay valid while others are added or removed at the ends.
    std::deque<PackItem> window_;
    std::size_t windowFirst_ = 0;  // the number of window_.front()
    std::size_t nextItem_ = 0;     // the number of the member to start next
    bool feedEnded_ = false;
    std::exception_ptr feedError_;
    std::shared_ptr<BigFile> big_;  // the big file whose chunks are being handed out
    int nextChunk_ = 0;
    int chunkCount_ = 0;
    std::size_t inflightCost_ = 0;
    std::size_t inflightJobs_ = 0;
    std::size_t finishedJobs_ = 0;  // finished and not yet taken by the writer
    std::deque<std::unique_ptr<Job>> order_;
    std::vector<std::thread> workers_;
};

}  // namespace pellmar::archive
