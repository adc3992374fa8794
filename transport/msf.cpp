/*
 * Converts the three parts of a clsMSF to and from text and block addresses through clsMISC;
 * writing an address goes through the text.
 */
#include "transport/msf.h"

#include "transport/misc.h"

namespace velmora::transport {

std::string clsMSF::MSF() const { return formatMSF(m_, s_, f_); }

void clsMSF::MSF(const std::string& text) { *this = clsMISC::MSF2Parts(text); }

int32_t clsMSF::LBA() const { return clsMISC::MSF2LBA(m_, s_, f_, true); }

void clsMSF::LBA(int32_t lba) { MSF(clsMISC::LBA2MSF(lba)); }

}  // namespace velmora::transport
