// A whole burn, and the drive and disc questions before it, against a drive whose
// answers the input corrupts. The drive is a simulated recorder holding a fresh disc
// (first byte: 0 blank CD-R, 1 blank CD-RW, 2 empty DVD-R, 3 none, bit 2 a whole
// image instead of on the fly); then for every command the drive answers, one byte
// says what becomes of its answer (input used up: the drive's own answer):
//   00-7F  as the drive gave it          80-8F  another status byte (next byte)
//   90-9F  sense bytes from the input (length byte, bytes) with CHECK CONDITION
//   A0-AF  another residual (BE32)        B0-BF  up to 15 answer bytes flipped (offset BE16, mask)
//   C0-CF  the answer's first bytes replaced (length BE16, bytes)
//   D0-DF  CHECK CONDITION with fixed sense K/AA/QQ (three bytes)
//   E0-FF  the call itself fails (no status at all)
// Properties: no crash, hang or read outside a buffer; GetInfo, GetData and
// ExtractData, GetWriteSpeedList and WriteISOtoCD raise nothing but the documented
// overflow (6); WriteISOtoCD gives one of the writer's result codes; the temporary
// folder holds nothing afterwards but a whole image's temp.iso.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "common/bytes.h"
#include "common/clock.h"
#include "common/failure.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/temp_path.h"
#include "info/cd_inf.h"
#include "info/drive_inf.h"
#include "iso/iso9660_writer.h"
#include "mmc/speeds.h"
#include "sim/disc.h"
#include "sim/recorder.h"
#include "sim_bridge/simulated_drives.h"
#include "transport/cdrom.h"
#include "writer/data_writer.h"
#include "writer/writer_params.h"

namespace {

namespace fs = std::filesystem;
namespace platform = velmora::transport::platform;
using velmora::fuzz::InputReader;

constexpr char kLetter = 'F';
const std::string kDrive = "F";
const std::set<int32_t> kResults = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10};

velmora::sim::DataDirection toSim(platform::Direction d, size_t length) {
    if (length == 0 || d == platform::Direction::None) return velmora::sim::DataDirection::None;
    return d == platform::Direction::ToHost ? velmora::sim::DataDirection::ToHost : velmora::sim::DataDirection::ToDevice;
}

class HostileDevice : public platform::Device {
public:
    HostileDevice(velmora::sim::Recorder& recorder, InputReader& in) : recorder_(recorder), in_(in) {}

    platform::Outcome execute(std::span<const uint8_t> cdb, platform::Direction direction, std::span<uint8_t> data,
                              uint32_t timeoutMs) override {
        platform::Outcome out;
        const uint8_t what = in_.byte();
        if (what >= 0xE0) {
            out.failure = "the call failed";
            return out;
        }
        const velmora::sim::ScsiOutcome a = recorder_.execute(cdb, toSim(direction, data.size()), data, timeoutMs);
        out.completed = true;
        out.status = a.status;
        out.senseLength = uint8_t(std::min(a.sense.size(), out.sense.size()));
        std::copy_n(a.sense.begin(), out.senseLength, out.sense.begin());
        out.residual = uint32_t(data.size() - std::min<size_t>(a.transferred, data.size()));
        switch (what >> 4) {
        case 0x8: out.status = in_.byte(); break;
        case 0x9: {
            const auto bytes = in_.take(in_.byte() % (out.sense.size() + 1));
            out.status = 0x02;
            out.senseLength = uint8_t(bytes.size());
            std::copy(bytes.begin(), bytes.end(), out.sense.begin());
            break;
        }
        case 0xA: out.residual = uint32_t(in_.be16()) << 16 | in_.be16(); break;
        case 0xB:
            for (int n = what & 0x0F; n > 0 && !data.empty(); --n) {
                const size_t at = in_.be16() % data.size();
                data[at] ^= in_.byte();
            }
            break;
        case 0xC: {
            const auto bytes = in_.take(std::min<size_t>(in_.be16(), data.size()));
            std::copy(bytes.begin(), bytes.end(), data.begin());
            break;
        }
        case 0xD: {
            out.status = 0x02;
            out.sense = {};
            out.sense[0] = 0x70;
            out.sense[2] = in_.byte() & 0x0F;
            out.sense[7] = 10;
            out.sense[12] = in_.byte();
            out.sense[13] = in_.byte();
            out.senseLength = 18;
            break;
        }
        default: break;
        }
        return out;
    }
    std::optional<platform::ScsiAddress> address() override { return platform::ScsiAddress{127, 0, 5, 0}; }

private:
    velmora::sim::Recorder& recorder_;
    InputReader& in_;
};

class HostileDrive : public platform::LocalDrive {
public:
    HostileDrive(velmora::sim::Recorder& recorder, InputReader& in) : recorder_(recorder), in_(in) {}
    std::unique_ptr<platform::Device> open(int32_t) override { return std::make_unique<HostileDevice>(recorder_, in_); }

private:
    velmora::sim::Recorder& recorder_;
    InputReader& in_;
};

// The burn's folders and its one local file, made once per process.
struct Work {
    velmora::fuzz::TempPath folder{"velmora-fuzz-burn"};
    std::string temp, song;
    Work() {
        fs::create_directories(folder.str() + "/tmp");
        temp = folder.str() + "/tmp/";
        song = folder.str() + "/song.mp3";
        std::vector<char> bytes(5000, 'm');
        std::FILE* f = std::fopen(song.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) __builtin_trap();
        std::fclose(f);
    }
    ~Work() { fs::remove_all(folder.str()); }
};

// Raised failures other than an overflow (6) break a property.
template <class Call>
void documented(Call call) {
    try {
        call();
    } catch (const velmora::Failure& f) {
        if (f.number() != velmora::kOverflow) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Work work;
    InputReader in(data, size);
    static constexpr velmora::sim::MediumKind kKinds[] = {velmora::sim::MediumKind::CdR, velmora::sim::MediumKind::CdRw,
                                                          velmora::sim::MediumKind::Dvd, velmora::sim::MediumKind::None};
    const uint8_t first = in.byte();
    velmora::sim::DiscSpec disc;
    disc.kind = kKinds[first % 4];
    velmora::sim::createDisc(velmora::fuzz::discPath(), disc);
    velmora::FakeClock clock;
    velmora::sim::RecorderOptions options;
    options.clock = &clock;
    std::shared_ptr<velmora::sim::Recorder> recorder = velmora::sim::openRecorder(velmora::fuzz::discPath(), options);
    velmora::transport::cCDROM& cdrom = velmora::transport::sharedCDROM();
    cdrom.attach(kLetter, std::make_shared<HostileDrive>(*recorder, in), velmora::sim_bridge::discSource("hostile"));
    velmora::transport::Drive& hostile = *cdrom.drive(kDrive);

    documented([&] {
        velmora::info::clsDriveInf drive;
        drive.GetInfo(hostile, clock);
    });
    documented([&] {
        velmora::info::clsCDInf cd;
        cd.GetInfo(hostile, clock);
    });
    documented([&] {
        velmora::writer::clsWriterParams page;
        if (page.GetData(hostile)) page.ExtractData();
    });
    documented([&] {
        std::vector<uint16_t> speeds;
        velmora::mmc::GetWriteSpeedList(hostile, speeds);
    });

    auto builder = std::make_shared<velmora::iso::clsISO9660Writer>();
    if (!builder->AddFile(work.song, "\\")) __builtin_trap();
    velmora::writer::clsCDDataWriter writer(clock);
    writer.TempDir(work.temp);
    writer.OnTheFly((first & 4) == 0);
    writer.NextSessionAllowed(true);
    writer.ISOClass(builder);
    documented([&] {
        if (!kResults.count(writer.WriteISOtoCD(hostile))) __builtin_trap();
    });
    cdrom.detach(kLetter);

    std::error_code ec;
    fs::remove(work.temp + velmora::writer::kTempImageName, ec);
    if (!fs::is_empty(work.temp)) __builtin_trap();
    return 0;
}
