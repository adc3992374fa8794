// An MSF address of the CD time line (75 frames a second), as a value.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::transport {

class clsMSF {
public:
    int32_t M() const { return m_; }
    void M(int32_t v) { m_ = v; }
    int32_t s() const { return s_; }
    void s(int32_t v) { s_ = v; }
    int32_t F() const { return f_; }
    void F(int32_t v) { f_ = v; }

    std::string MSF() const;
    void MSF(const std::string& text);
    // Reading never applies the lead-in wrap: writing -151 reads back 449849.
    int32_t LBA() const;
    void LBA(int32_t lba);

private:
    int32_t m_ = 0;
    int32_t s_ = 0;
    int32_t f_ = 0;
};

}  // namespace velmora::transport
