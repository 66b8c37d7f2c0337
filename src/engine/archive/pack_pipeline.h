#pragma once
// The worker pool of the zip writer: workers read and compress members (or
// chunks of big files) into buffers, in parallel and ahead of the writer,
// which takes the finished jobs strictly in member order. Memory is bounded:
// a job starts only while the bytes held by unfinished and unwritten jobs
// stay within the budget (one job may always run).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/archive/pack_job.h"

namespace pellmar::archive {

class PackPipeline {
  public:
    PackPipeline(const std::vector<PackItem>& items, std::size_t first,
                 const PackSettings& settings, unsigned threads, std::size_t memoryBudget,
                 BufferPool& pool);
    ~PackPipeline();
    PackPipeline(const PackPipeline&) = delete;
    PackPipeline& operator=(const PackPipeline&) = delete;

    // The next job in member order once it is finished; nullptr after the last.
    std::unique_ptr<Job> Next();
    // The writer is done with a job: its memory goes back to the budget.
    void Done(std::unique_ptr<Job> job);

  private:
    void Worker();
    bool Exhausted() const;
    std::size_t NextCost() const;
    std::unique_ptr<Job> MakeJob();

    const std::vector<PackItem>& items_;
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
    std::size_t nextItem_;
    std::shared_ptr<BigFile> big_;  // the big file whose chunks are being handed out
    int nextChunk_ = 0;
    int chunkCount_ = 0;
    std::size_t inflightCost_ = 0;
    std::size_t inflightJobs_ = 0;
    std::deque<std::unique_ptr<Job>> order_;
    std::vector<std::thread> workers_;
};

}  // namespace pellmar::archive
