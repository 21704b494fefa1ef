// A pool of threads that works on blocks handed to it and gives them back in
// the order they came: the shape of both compressed writers, whose blocks
// are compressed on every core and must go out in input order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kesh::pack {

template <typename Block>
class OrderedWorkers {
public:
    // Works on one block on a worker thread; may throw.
    using Process = std::function<void(Block&)>;

    // threads 0 means one per core. Each worker makes its own Process with
    // makeProcess when it takes its first block, so a worker keeps its state
    // (a compressor) from block to block. A block whose work throws is given
    // back as a std::runtime_error with the exception's text, or
    // failureText when it has none.
    OrderedWorkers(unsigned threads, std::function<Process()> makeProcess, std::string failureText)
        : m_makeProcess(std::move(makeProcess)), m_failureText(std::move(failureText)) {
        if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
        m_depth = size_t{2} * threads;
        try {
            for (unsigned i = 0; i < threads; ++i) m_workers.emplace_back([this] { Work(); });
        } catch (...) {
            Stop();  // a thread the system would not start: the ones started must not outlive this
            throw;
        }
    }
    // Stops and joins the workers; a worker ends the block it has begun.
    ~OrderedWorkers() { Stop(); }
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    // Hands block to the workers, then gives back through emit, in order,
    // the blocks that are done, waiting while every slot (two per worker)
    // is taken: memory stays a few blocks per core whatever the input.
    template <typename Emit>
    void Submit(std::unique_ptr<Block> block, Emit emit) {
        m_inFlight.push_back(std::make_unique<Slot>(std::move(block)));
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_waiting.push_back(m_inFlight.back().get());
        }
        m_workReady.notify_one();
        EmitDone(m_depth - 1, emit);
    }

    // Gives back every block handed in, in order, once each is done.
    template <typename Emit>
    void Drain(Emit emit) {
        EmitDone(0, emit);
    }

private:
    struct Slot {
        explicit Slot(std::unique_ptr<Block> b) : block(std::move(b)) {}
        std::unique_ptr<Block> block;
        std::string failure;  // empty when the work succeeded
        bool done = false;    // under m_lock
    };

    // Emits the blocks at the front that are done, and waits for more while
    // more than mostLeftInFlight are out. Emit gets a const Block&; a
    // failed block throws instead.
    template <typename Emit>
    void EmitDone(size_t mostLeftInFlight, Emit& emit) {
        while (!m_inFlight.empty()) {
            const Slot& front = *m_inFlight.front();
            {
                std::unique_lock<std::mutex> hold(m_lock);
                if (m_inFlight.size() > mostLeftInFlight) {
                    m_blockDone.wait(hold, [&front] { return front.done; });
                } else if (!front.done) {
                    return;
                }
            }
            if (!front.failure.empty()) throw std::runtime_error(front.failure);
            emit(static_cast<const Block&>(*front.block));
            m_inFlight.pop_front();
        }
    }

    void Work() {
        Process process;
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_workReady.wait(hold, [this] { return m_stopping || !m_waiting.empty(); });
                if (m_stopping) return;
                slot = m_waiting.front();
                m_waiting.pop_front();
            }
            try {
                if (!process) process = m_makeProcess();
                process(*slot->block);
            } catch (const std::exception& e) {
                slot->failure = e.what();
                if (slot->failure.empty()) slot->failure = m_failureText;
            } catch (...) {
                slot->failure = m_failureText;
            }
            {
                std::lock_guard<std::mutex> hold(m_lock);
                slot->done = true;
            }
            m_blockDone.notify_all();
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stopping = true;
        }
        m_workReady.notify_all();
        for (std::thread& worker : m_workers) worker.join();
        m_workers.clear();
    }

    const std::function<Process()> m_makeProcess;
    const std::string m_failureText;
    size_t m_depth = 0;  // most blocks handed in and not yet given back

    // The caller's side, touched by the calling thread only.
    std::deque<std::unique_ptr<Slot>> m_inFlight;  // in input order; owns every block a worker holds

    // Shared with the workers, under m_lock.
    std::mutex m_lock;
    std::condition_variable m_workReady;
    std::condition_variable m_blockDone;
    std::deque<Slot*> m_waiting;  // handed in, not yet taken by a worker
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

}  // namespace kesh::pack
