#pragma once

// Clients of the line server as a line's PLC and SCADA poll it: each its own connection and
// thread, reading a block of registers at a fixed period, with libmodbus's own client.
#include <modbus.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kp::bench {

class LinePollers {
public:
    // answerAfter > 0: each client sends its request and looks for the answer only that much
    // later, as a PLC on another machine would find it, instead of sleeping on its socket: a
    // client on the station's own machine then costs the station no wake-up of the client.
    LinePollers(uint16_t port, int clients, std::chrono::milliseconds period, int address,
                int count, std::chrono::microseconds answerAfter = {}) {
        for (int i = 0; i < clients; ++i)
            m_threads.emplace_back([=, this] { Poll(port, period, address, count, answerAfter); });
    }
    ~LinePollers() { Stop(); }
    LinePollers(const LinePollers&) = delete;
    LinePollers& operator=(const LinePollers&) = delete;

    void Stop() {
        m_stop = true;
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
    }
    uint64_t Reads() const { return m_reads.load(); }
    uint64_t Errors() const { return m_errors.load(); }
    std::string FirstError() const {
        std::lock_guard lock(m_mutex);
        return m_firstError;
    }

private:
    void Poll(uint16_t port, std::chrono::milliseconds period, int address, int count,
              std::chrono::microseconds answerAfter) {
        modbus_t* context = modbus_new_tcp("127.0.0.1", port);
        modbus_set_response_timeout(context, 2, 0);
        if (modbus_connect(context) != 0) {
            ++m_errors;
            modbus_free(context);
            return;
        }
        std::vector<uint16_t> values(static_cast<size_t>(count));
        auto next = std::chrono::steady_clock::now();
        while (!m_stop.load()) {
            if (Read(context, address, count, values, answerAfter)) {
                ++m_reads;
            } else if (m_errors++ == 0) {
                std::lock_guard lock(m_mutex);
                m_firstError = modbus_strerror(errno);
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
        modbus_close(context);
        modbus_free(context);
    }

    static bool Read(modbus_t* context, int address, int count, std::vector<uint16_t>& values,
                     std::chrono::microseconds answerAfter) {
        if (answerAfter.count() == 0)
            return modbus_read_input_registers(context, address, count, values.data()) == count;
        const uint8_t request[] = {1,
                                   0x04,
                                   static_cast<uint8_t>(address >> 8),
                                   static_cast<uint8_t>(address & 0xFF),
                                   0,
                                   static_cast<uint8_t>(count)};
        if (modbus_send_raw_request(context, request, sizeof(request)) < 0)
            return false;
        std::this_thread::sleep_for(answerAfter);
        uint8_t answer[MODBUS_TCP_MAX_ADU_LENGTH];
        return modbus_receive_confirmation(context, answer) == 9 + 2 * count;
    }

    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_reads{0};
    std::atomic<uint64_t> m_errors{0};
    std::vector<std::thread> m_threads;
    mutable std::mutex m_mutex;
    std::string m_firstError;
};

} // namespace kp::bench
