#include "engine/archive/pack_pipeline.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/archive/codecs.h"

namespace pellmar::archive {

namespace {

// The writer is woken for a run of finished jobs, not for each one: with
// small files a wake-up per member costs more than the member's write.
constexpr std::size_t kWriterWakeBatch = 16;

}  // namespace

PackPipeline::PackPipeline(ItemFeed feed, const PackSettings& settings, unsigned threads,
                           std::size_t memoryBudget, BufferPool& pool)
    : feed_(std::move(feed)),
      settings_(settings),
      budget_(memoryBudget),
      maxJobs_(64 * static_cast<std::size_t>(std::max(1u, threads))),
      pool_(pool) {
    threads = std::max(1u, threads);
    workers_.reserve(threads);
    try {
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { Worker(); });
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        workCv_.notify_all();
        for (auto& w : workers_)
            w.join();
        throw;
    }
}

PackPipeline::~PackPipeline() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    workCv_.notify_all();
    for (auto& w : workers_)
        w.join();
}

const PackItem* PackPipeline::PeekLocked() {
    const std::size_t held = nextItem_ - windowFirst_;
    if (held < window_.size())
        return &window_[held];
    if (feedEnded_)
        return nullptr;
    try {
        PackItem item;
        if (feed_(item)) {
            window_.push_back(std::move(item));
            return &window_.back();
        }
    } catch (...) {
        // Surfaces in the writer after the members before it.
        feedError_ = std::current_exception();
    }
    feedEnded_ = true;
    return nullptr;
}

bool PackPipeline::Exhausted() {
    return !big_ && PeekLocked() == nullptr;
}

std::size_t ChunkJobCost(const PackSettings& settings) {
    // A chunk's output room is deflate's bound: its size plus a few bytes
    // for every block of some thousand bytes.
    return BufferCapacityFor(settings.chunkSize + kDeflateWindow + 1) +
           BufferCapacityFor(settings.chunkSize + settings.chunkSize / 256);
}

std::size_t PackPipeline::NextCost() {
    // What the job's buffers will really hold: capacities, not sizes.
    const std::size_t chunkCost = ChunkJobCost(settings_);
    if (big_)
        return chunkCost;
    const PackItem& item = *PeekLocked();
    std::size_t size = 0;
    if (item.kind == PackItem::Kind::Bytes)
        size = item.bytes.size();
    if (item.kind == PackItem::Kind::File) {
        if (item.sizeHint > static_cast<std::int64_t>(settings_.bigFileThreshold))
            return chunkCost;
        size = static_cast<std::size_t>(std::max<std::int64_t>(item.sizeHint, 0));
    }
    return BufferCapacityFor(size + 1) + (size > 0 ? BufferCapacityFor(size) : 0);
}

std::unique_ptr<Job> PackPipeline::MakeJob() {
    auto job = std::make_unique<Job>();
    job->source = PeekLocked();
    if (!big_) {
        const PackItem& item = *job->source;
        const bool isBig = item.kind == PackItem::Kind::File &&
                           item.sizeHint > static_cast<std::int64_t>(settings_.bigFileThreshold);
        if (!isBig) {
            job->item = nextItem_++;
            return job;
        }
        auto big = OpenBigFile(item);
        if (!big->error.empty()) {
            job->item = nextItem_++;
            job->error = big->error;
            job->finished = true;  // nothing to run
            return job;
        }
        big_ = std::move(big);
        nextChunk_ = 0;
        const std::uint64_t chunk = settings_.chunkSize;
        chunkCount_ =
            static_cast<int>(std::max<std::uint64_t>(1, (big_->planned + chunk - 1) / chunk));
    }
    job->item = nextItem_;
    job->big = big_;
    job->chunk = nextChunk_++;
    job->chunkCount = chunkCount_;
    job->offset = static_cast<std::uint64_t>(job->chunk) * settings_.chunkSize;
    job->length = std::min<std::uint64_t>(settings_.chunkSize,
                                          big_->planned - std::min(big_->planned, job->offset));
    if (nextChunk_ == chunkCount_) {
        big_.reset();
        ++nextItem_;
    }
    return job;
}

void PackPipeline::WakeWriterLocked() {
    if (writerWaiting_ && !order_.empty() && order_.front()->finished)
        doneCv_.notify_one();
}

void PackPipeline::Worker() {
    std::unique_ptr<BufferCompressor> compressor;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (Exhausted()) {
            // No more work to start: whatever is finished must be written.
            WakeWriterLocked();
            return;
        }
        const std::size_t cost = NextCost();
        if (inflightJobs_ > 0 && (inflightCost_ + cost > budget_ || inflightJobs_ >= maxJobs_)) {
            // Only the writer can free the budget: it must not wait for a
            // batch that this worker will not add to.
            WakeWriterLocked();
            ++idleWorkers_;
            workCv_.wait(lock);
            --idleWorkers_;
            continue;
        }
        std::unique_ptr<Job> owned;
        try {
            owned = MakeJob();
        } catch (const std::exception& e) {
            // Out of memory or threads while opening a big file: that
            // member is left out, the others go on.
            owned = std::make_unique<Job>();
            owned->source = PeekLocked();
            owned->item = nextItem_++;
            owned->error = e.what();
            owned->finished = true;
            big_.reset();
        }
        Job* job = owned.get();
        job->cost = cost;
        inflightCost_ += cost;
        ++inflightJobs_;
        order_.push_back(std::move(owned));
        if (job->finished) {
            ++finishedJobs_;
            continue;
        }
        lock.unlock();
        try {
            if (!compressor)
                compressor = std::make_unique<BufferCompressor>(settings_.level);
            if (job->chunk < 0)
                RunWholeJob(*job, *job->source, settings_, *compressor, pool_);
            else
                RunChunkJob(*job, settings_, *compressor, pool_);
        } catch (const std::exception& e) {
            job->error = e.what();
        }
        lock.lock();
        job->finished = true;
        ++finishedJobs_;
        // A big chunk is worth writing at once; small members wait for a
        // batch (the checks before waiting or leaving wake the writer for
        // a smaller one).
        if (finishedJobs_ >= kWriterWakeBatch || job->chunk >= 0 || idleWorkers_ > 0)
            WakeWriterLocked();
    }
    WakeWriterLocked();
}

std::unique_ptr<Job> PackPipeline::Next() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (!order_.empty() && order_.front()->finished) {
            auto job = std::move(order_.front());
            order_.pop_front();
            --finishedJobs_;
            return job;
        }
        if (order_.empty() && Exhausted()) {
            if (feedError_)
                std::rethrow_exception(std::exchange(feedError_, nullptr));
            return nullptr;
        }
        writerWaiting_ = true;
        doneCv_.wait(lock);
        writerWaiting_ = false;
    }
}

void PackPipeline::Done(std::unique_ptr<Job> job) {
    if (!job)
        return;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        inflightCost_ -= job->cost;
        --inflightJobs_;
        wake = idleWorkers_ > 0;
        // Jobs are done in member order: the last job of a member is done
        // with the oldest member held.
        if ((job->chunk < 0 || job->chunk + 1 == job->chunkCount) && !window_.empty()) {
            window_.pop_front();
            ++windowFirst_;
        }
    }
    if (wake)
        workCv_.notify_all();
    pool_.Give(std::move(job->input));
    pool_.Give(std::move(job->output));
}

}  // namespace pellmar::archive
