#include "platform/deflate.h"

#include "platform/errors.h"

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// libdeflate compresses a piece whole in one call, at about three times
// zlib's speed for the same size at these levels. Level 1: text gives up
// little to the higher levels and they cost several times as long,
// longer than the rest of the PDF together.
constexpr int kLevel = 1;

struct Deflater::State {
    libdeflate_compressor* compressor = nullptr;
    ~State()
    {
        if (compressor)
            libdeflate_free_compressor(compressor);
    }
};

Deflater::Deflater()
    : state_(std::make_unique<State>())
{
}

Deflater::~Deflater() = default;

USHORT Deflater::Compress(const void* data, size_t n, std::vector<BYTE>* out)
{
    State& s = *state_;
    if (!s.compressor && !(s.compressor = libdeflate_alloc_compressor(kLevel)))
        return ERROR_NOT_ENOUGH_MEMORY;
    out->resize(libdeflate_zlib_compress_bound(s.compressor, n));
    const size_t packed = libdeflate_zlib_compress(s.compressor, data, n, out->data(), out->size());
    // The bound holds any piece, so only a broken one fails.
    if (packed == 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    out->resize(packed);
    return NO_ERROR;
}

constexpr size_t kBatch = 16;

// The pieces in the order they came, each compressed by whichever thread
// takes it first; a piece is the caller's again once it is done.
struct DeflatePool::Shared {
    struct Piece {
        std::string data;
        std::vector<BYTE> packed;
        USHORT rc = NO_ERROR;
        bool done = false;
    };
    std::mutex lock;
    // A piece to begin, for the threads; the oldest piece done, for the
    // caller, told only while it waits for it.
    std::condition_variable work;
    std::condition_variable finished;
    bool taking = false;
    std::deque<std::unique_ptr<Piece>> pieces; // not yet taken, oldest first
    std::deque<Piece*> waiting;                // not yet begun
    bool quit = false;
    std::vector<std::thread> threads;
    Deflater own; // without threads

    void Run()
    {
        Deflater deflater;
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            work.wait(hold, [this] { return quit || !waiting.empty(); });
            if (quit)
                return;
            Piece* piece = waiting.front();
            waiting.pop_front();
            hold.unlock();
            const USHORT rc = deflater.Compress(piece->data.data(), piece->data.size(), &piece->packed);
            std::string().swap(piece->data);
            hold.lock();
            piece->rc = rc;
            piece->done = true;
            if (taking && pieces.front().get() == piece)
                finished.notify_one();
        }
    }
};

DeflatePool::DeflatePool()
    : shared_(std::make_unique<Shared>())
{
    // A page's compression takes longer than making it: three threads
    // beside the caller, one core left to it. More wake and wait for the
    // lock more than they compress (10 MB of ASCII here: 0.046 s with
    // three, 0.050 s with two, slower with four, 0.109 s with one).
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned threads = cores > 1 ? std::min(cores - 1, 3u) : 0;
    try {
        for (unsigned i = 0; i < threads; i++)
            shared_->threads.emplace_back([s = shared_.get()] { s->Run(); });
    } catch (const std::exception&) {
        // As many as the system gave, or none: Submit compresses itself.
    }
}

DeflatePool::~DeflatePool()
{
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->quit = true;
    }
    shared_->work.notify_all();
    for (std::thread& t : shared_->threads)
        t.join();
}

void DeflatePool::Submit(std::string data)
{
    Shared& s = *shared_;
    auto piece = std::make_unique<Shared::Piece>();
    piece->data = std::move(data);
    if (s.threads.empty()) {
        piece->rc = s.own.Compress(piece->data.data(), piece->data.size(), &piece->packed);
        piece->done = true;
        std::lock_guard<std::mutex> hold(s.lock);
        s.pieces.push_back(std::move(piece));
        return;
    }
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.waiting.push_back(piece.get());
        s.pieces.push_back(std::move(piece));
        // A thread is woken for kBatch pieces at a time: a page takes less
        // time to compress than a thread takes to wake and sleep again.
        if (s.waiting.size() % kBatch != 0)
            return;
    }
    s.work.notify_one();
}

size_t DeflatePool::Pending()
{
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->pieces.size();
}

bool DeflatePool::OldestDone()
{
    std::lock_guard<std::mutex> hold(shared_->lock);
    return !shared_->pieces.empty() && shared_->pieces.front()->done;
}

USHORT DeflatePool::TakeOldest(std::vector<BYTE>* out)
{
    Shared& s = *shared_;
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.waiting.empty())
        s.work.notify_all();
    s.taking = true;
    s.finished.wait(hold, [&s] { return s.pieces.empty() || s.pieces.front()->done; });
    s.taking = false;
    if (s.pieces.empty())
        return ERROR_NOT_ENOUGH_MEMORY;
    std::unique_ptr<Shared::Piece> piece = std::move(s.pieces.front());
    s.pieces.pop_front();
    hold.unlock();
    out->swap(piece->packed);
    return piece->rc;
}
