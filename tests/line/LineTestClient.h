#pragma once

// The line suites' Modbus client: libmodbus's own, as a PLC or SCADA would use it.
#include <modbus.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace kp::linetest {

// libmodbus's own client over real TCP on the loopback.
class Client {
public:
    explicit Client(uint16_t port) : m_context(modbus_new_tcp("127.0.0.1", port)) {
        modbus_set_response_timeout(m_context, 5, 0);
        m_connected = modbus_connect(m_context) == 0;
    }
    ~Client() {
        modbus_close(m_context);
        modbus_free(m_context);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return m_connected; }
    modbus_t* Context() { return m_context; }
    // The registers, or an empty vector with the Modbus error in LastError().
    std::vector<uint16_t> Input(int address, int count) {
        std::vector<uint16_t> values(static_cast<size_t>(count));
        if (modbus_read_input_registers(m_context, address, count, values.data()) != count) {
            m_error = errno;
            return {};
        }
        return values;
    }
    std::vector<uint16_t> Holding(int address, int count) {
        std::vector<uint16_t> values(static_cast<size_t>(count));
        if (modbus_read_registers(m_context, address, count, values.data()) != count) {
            m_error = errno;
            return {};
        }
        return values;
    }
    uint16_t Input(int address) {
        const std::vector<uint16_t> v = Input(address, 1);
        return v.empty() ? 0xFFFF : v[0];
    }
    int WriteCoil(int address, bool on) {
        if (modbus_write_bit(m_context, address, on ? 1 : 0) == 1)
            return 0;
        return m_error = errno;
    }
    int LastError() const { return m_error; }

private:
    modbus_t* m_context;
    bool m_connected = false;
    int m_error = 0;
};

} // namespace kp::linetest
