// A drive that costs nothing: every command it is sent ends well at once with all
// its bytes moved, and nothing is kept. Behind the same interface as a real or
// simulated drive, it leaves in a benchmark only the component's own cost of
// streaming a session.
#pragma once

#include "transport/drive.h"

namespace velmora::bench {

class SinkDrive : public transport::Drive {
public:
    SinkDrive() : Drive("S", transport::kInterfacePassThrough, 'S') {}
    std::optional<BusAddress> busAddress() override { return BusAddress{}; }

protected:
    transport::Reply send(const uint8_t*, int16_t, bool, int32_t, uint8_t*, int32_t length, int32_t,
                          const HostYield&) override {
        transport::Reply r;
        r.reached = r.good = true;
        r.moved = length;
        return r;
    }
};

}  // namespace velmora::bench
