#include "sim/shim/shim_device.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "common/bytes.h"
#include "sim/drive.h"
#include "sim/recorder.h"
#include "sim/shim/user_memory.h"

namespace velmora::sim {

namespace {

constexpr int kCdMajor = 11;       // Linux major of sr devices
constexpr int kGenericMajor = 21;  // and of sg devices

// A variable set to an empty string counts as unset and yields the fallback.
std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

RecorderOptions optionsFromEnvironment() {
    RecorderOptions o;
    o.speedFactor = std::atof(envOr("VELMORA_SIM_SPEED_FACTOR", "0").c_str());
    o.faults = parseFaultRules(envOr("VELMORA_SIM_FAULTS", ""));
    std::string list = envOr("VELMORA_SIM_OPTIONS", "");
    size_t pos = 0;
    // Walks the comma-separated list. For "buffer=2048,stall-when-full" the first comma is at 11,
    // so the item is "buffer=2048", its number is read from index 7, and pos moves on to 12. Empty
    // items are skipped silently, and a number that cannot be parsed becomes 0.
    while (pos < list.size()) {
        size_t comma = list.find(',', pos);
        std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma == std::string::npos ? list.size() : comma + 1;
        if (item == "block-descriptor") o.blockDescriptor = true;
        else if (item == "stall-when-full") o.stallWhenFull = true;
        else if (item == "no-underrun-protection") o.underrunProtection = false;
        else if (item == "page-length-32") o.writePageLength = 0x32;
        else if (item == "power-on-attention") o.powerOnAttention = true;
        else if (item.rfind("buffer=", 0) == 0) o.bufferBytes = uint32_t(std::strtoul(item.c_str() + 7, nullptr, 10));
        else if (item.rfind("ready-ms=", 0) == 0) o.becomingReadyMs = std::atoi(item.c_str() + 9);
        else if (!item.empty()) std::fprintf(stderr, "velmora sgio shim: unknown option '%s' ignored\n", item.c_str());
    }
    return o;
}

// Rows of /proc/sys/dev/cdrom/info; a null value is the drive's name.
const std::pair<const char*, const char*> kCdromRows[] = {
    {"drive name:\t", nullptr}, {"drive speed:\t", "52"}, {"drive # of slots:", "1"}, {"Can close tray:\t", "1"},
    {"Can open tray:\t", "1"}, {"Can lock tray:\t", "1"}, {"Can change speed:", "1"}, {"Can select disk:", "0"},
    {"Can read multisession:", "1"}, {"Can read MCN:\t", "1"}, {"Reports media changed:", "1"},
    {"Can play audio:\t", "1"}, {"Can write CD-R:\t", "1"}, {"Can write CD-RW:", "1"}, {"Can read DVD:\t", "1"},
    {"Can write DVD-R:", "0"}, {"Can write DVD-RAM:", "0"}, {"Can read MRW:\t", "0"}, {"Can write MRW:\t", "0"},
    {"Can write RAM:\t", "0"}};

// "a;b;c" as its items, empty ones left out.
std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> items;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t semicolon = list.find(';', pos);
        if (semicolon == std::string::npos) semicolon = list.size();
        if (semicolon > pos) items.push_back(list.substr(pos, semicolon - pos));
        pos = semicolon + 1;
    }
    return items;
}

// The device path of the recorder `index` places after `first`: /dev/sr0, /dev/sr1, ...
std::string numberedDevice(const std::string& first, int index) {
    if (index == 0) return first;
    size_t digits = first.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(first[digits - 1]))) --digits;
    const int number = digits < first.size() ? std::atoi(first.c_str() + digits) : 0;
    return first.substr(0, digits) + std::to_string(number + index);
}

}  // namespace

ShimDevices* ShimDevices::instance() {
    static ShimDevices* devices = std::getenv("VELMORA_SIM_DISC") ? new ShimDevices() : nullptr;
    return devices;
}

ShimDevices::ShimDevices() {
    const std::string first = envOr("VELMORA_SIM_DEVICE", "/dev/sr0");
    for (const std::string& disc : splitList(envOr("VELMORA_SIM_DISC", ""))) {
        const int index = int(devices_.size());
        devices_.push_back(std::make_unique<ShimDevice>(numberedDevice(first, index), disc, index));
    }
    std::vector<SysfsDrive> drives;
    for (const auto& d : devices_) drives.push_back(d->sysfsDrive());
    sysfs_ = std::make_unique<SysfsView>(drives, [this](size_t i) -> long long {
        ShimDevice& d = *devices_.at(i);
        std::lock_guard<std::recursive_timed_mutex> lock(d.mutex);
        return d.ensureDrive() ? d.sizeBytes() : 0;
    });
}

ShimDevice* ShimDevices::byPath(const char* path) const {
    for (const auto& d : devices_)
        if (d->isDevicePath(path)) return d.get();
    return nullptr;
}

ShimDevice* ShimDevices::byDiscFile(int fd) const {
    for (const auto& d : devices_)
        if (d->isDiscFile(fd)) return d.get();
    return nullptr;
}

std::optional<std::string> ShimDevices::sysfsPath(const char* path) {
    if (!path || std::strncmp(path, "/sys/", 5) != 0) return std::nullopt;
    std::lock_guard<std::recursive_timed_mutex> lock(mutex);
    return sysfs_ ? sysfs_->redirect(path) : std::nullopt;
}

std::optional<std::string> ShimDevices::sysfsShown(const std::string& treePath) {
    std::lock_guard<std::recursive_timed_mutex> lock(mutex);
    return sysfs_ ? sysfs_->shownPath(treePath) : std::nullopt;
}

std::string ShimDevices::sysfsRoot() {
    std::lock_guard<std::recursive_timed_mutex> lock(mutex);
    if (!sysfs_) return {};
    (void)sysfs_->redirect("/sys/block");   // makes the tree
    return sysfs_->sysRoot();
}

std::vector<std::pair<std::string, unsigned char>> ShimDevices::listedIn(const char* dirPath) {
    std::vector<std::pair<std::string, unsigned char>> names;
    if (!dirPath) return names;
    std::string p = dirPath;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/dev") {
        for (const auto& d : devices_) {
            names.emplace_back(d->name(), DT_BLK);
            names.emplace_back(d->genericName(), DT_CHR);
        }
        return names;
    }
    std::lock_guard<std::recursive_timed_mutex> lock(mutex);
    if (!sysfs_) return names;
    for (std::string& name : sysfs_->namesIn(p)) names.emplace_back(std::move(name), DT_LNK);
    return names;
}

// The cdrom driver's table: a row per property, a column per drive, the newest drive first.
std::optional<std::string> ShimDevices::fakeFile(const char* path) const {
    if (!path || std::string(path) != "/proc/sys/dev/cdrom/info") return std::nullopt;
    std::string text = "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n";
    for (const auto& [label, value] : kCdromRows) {
        text += label;
        for (auto d = devices_.rbegin(); d != devices_.rend(); ++d) text += "\t" + (value ? std::string(value) : (*d)->name());
        text += "\n";
    }
    return text + "\n";
}

bool ShimDevices::fakeStat(const char* path, struct stat* st) const {
    if (ShimDevice* d = byPath(path)) {
        d->deviceStat(st, d->isGenericPath(path));
        return true;
    }
    if (auto content = fakeFile(path)) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = off_t(content->size());
        return true;
    }
    return false;
}

// At exit. The wait for the tables is short, as for each device (ShimDevice::shutdown).
void ShimDevices::shutdown() {
    for (const auto& d : devices_) d->shutdown();
    std::unique_lock<std::recursive_timed_mutex> lock(mutex, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(200))) return;
    sysfs_.reset();   // removes the private sysfs tree in the process that made it
}

ShimDevice::ShimDevice(std::string device, std::string disc, int index)
    : device_(std::move(device)), disc_(std::move(disc)), index_(index) {
    name_ = device_.substr(device_.rfind('/') + 1);
    size_t digits = name_.find_first_of("0123456789");
    minor_ = digits == std::string::npos ? 0 : std::atoi(name_.c_str() + digits);
    // The generic device beside it has the same number: /dev/sr0 and /dev/sg0.
    genericName_ = "sg" + std::to_string(minor_);
    generic_ = "/dev/" + genericName_;
}

SysfsDrive ShimDevice::sysfsDrive() const {
    return {name_, genericName_, minor_, minor_, kInquiryVendor, kInquiryProduct, kInquiryRevision, index_};
}

// The device paths themselves, or a link to the sr device (the device a Wine prefix names as drive d::).
bool ShimDevice::isDevicePath(const char* path) const {
    if (!path) return false;
    if (device_ == path || generic_ == path) return true;
    char target[4096];
    const ssize_t n = ::readlink(path, target, sizeof target);
    // readlink() adds no terminator, hence the comparison by length. A result that fills the
    // buffer may be cut short and is rejected. Only one level of link is followed, and its target
    // must match device_ character for character, so a relative link does not count.
    return n > 0 && size_t(n) < sizeof target && device_.compare(0, std::string::npos, target, size_t(n)) == 0;
}

bool ShimDevice::isDiscFile(int fd) const {
    struct stat disc {}, file {};
    // Device and inode are compared rather than names, so a hard link to the disc file, or a
    // descriptor opened through another path, is still recognised.
    return ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && ::stat(disc_.c_str(), &disc) == 0 &&
           disc.st_dev == file.st_dev && disc.st_ino == file.st_ino;
}

void ShimDevice::deviceStat(struct stat* st, bool generic) const {
    // Fields not set below, such as inode and size, stay zero.
    std::memset(st, 0, sizeof *st);
    st->st_mode = (generic ? S_IFCHR : S_IFBLK) | 0660;
    st->st_rdev = makedev(generic ? kGenericMajor : kCdMajor, unsigned(minor_));
    st->st_nlink = 1;
    st->st_blksize = 2048;
    st->st_gid = 24;  // the usual "cdrom" group
}

bool ShimDevice::ensureDrive() {
    // After a fork the child holds a copy of drive_ but has a different pid, so the test fails
    // there and the child goes on to open its own.
    if (drive_ && owner_ == int(::getpid())) return true;
    // A forked child gets a recorder of its own; the parent's stays the parent's.
    if (drive_) (void)drive_.release();
    try {
        // If this throws, drive_ is still empty, so the next call tries again; the caller sees
        // false with errno set to EIO.
        drive_ = openDrive(disc_, optionsFromEnvironment());
        owner_ = int(::getpid());
        if (const char* log = std::getenv("VELMORA_SIM_LOG"); log && *log) {
            // Append mode lets several processes add to one log without truncating what is there.
            // A log that cannot be opened is ignored and the drive works without it.
            if (std::FILE* f = std::fopen(log, "a")) drive_->log().mirrorTo(f);
        }
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora sgio shim: %s\n", e.what());
        errno = EIO;
        return false;
    }
}

// At exit: a track this process was writing goes to disk with its progress. The wait for the
// device is short: a Wine process ends its other threads from a signal handler at exit, and
// one ended inside the shim never lets go of the device; the process, ended on time, matters
// more than the tree it leaves for the sweep of abandoned ones.
void ShimDevice::shutdown() {
    std::unique_lock<std::recursive_timed_mutex> lock(mutex, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(200))) return;
    if (!drive_) return;
    if (owner_ != int(::getpid())) {
        (void)drive_.release();  // a forked child: the parent owns the recorder
        return;
    }
    drive_.reset();
}

namespace {

constexpr size_t kMaxCdb = 16;
// Largest transfer of one command, as a block device queue limits it.
constexpr uint32_t kMaxTransfer = 16u << 20;

int refuse(int error) {
    errno = error;
    return -1;
}

}  // namespace

// The caller's scatter list: its entries and the data they point at (to the device).
bool ShimDevice::gather(const sg_io_hdr_t& h, bool copyData, std::vector<sg_iovec_t>& pieces,
                        std::vector<uint8_t>& data) {
    pieces.resize(h.iovec_count);
    if (!shim::copyIn(pieces.data(), h.dxferp, pieces.size() * sizeof(sg_iovec_t))) return false;
    size_t at = 0;
    for (const sg_iovec_t& piece : pieces) {
        // Never more than the room left in data, so at cannot pass its end even when the pieces
        // add up to more than dxfer_len.
        size_t n = std::min(piece.iov_len, data.size() - at);
        if (copyData && !shim::copyIn(data.data() + at, piece.iov_base, n)) return false;
        at += n;
    }
    return true;
}

// Returns 0 even when the SCSI command itself fails: the caller learns of that from status and
// sense in the header. Only a bad header or bad memory gives -1. The limits are checked before
// anything is allocated from the caller's lengths.
int ShimDevice::sgIo(void* arg) {
    sg_io_hdr_t h;
    if (!shim::copyIn(&h, arg, sizeof h)) return refuse(EFAULT);
    if (h.interface_id != 'S') return refuse(ENOSYS);
    if (h.cmd_len > kMaxCdb) return refuse(EINVAL);
    if (h.dxfer_len > kMaxTransfer) return refuse(EIO);
    std::vector<uint8_t> cdb(h.cmd_len);
    if (!shim::copyIn(cdb.data(), h.cmdp, cdb.size())) return refuse(EFAULT);
    DataDirection dir = DataDirection::None;
    if (h.dxfer_direction == SG_DXFER_TO_DEV) dir = DataDirection::ToDevice;
    // A two-way transfer is handled as a read: the caller's bytes are not copied in, and the
    // buffer starts as zeros.
    if (h.dxfer_direction == SG_DXFER_FROM_DEV || h.dxfer_direction == SG_DXFER_TO_FROM_DEV)
        dir = DataDirection::ToHost;
    std::vector<uint8_t> data(dir == DataDirection::None ? 0 : h.dxfer_len);
    std::vector<sg_iovec_t> pieces;
    if (!data.empty() && h.iovec_count > 0) {
        if (!gather(h, dir == DataDirection::ToDevice, pieces, data)) return refuse(EFAULT);
        size_t total = 0;
        for (const sg_iovec_t& piece : pieces) total += piece.iov_len;
        // The shorter of list and dxfer_len wins: with dxfer_len 4096 and pieces of 2048 and 1024
        // the drive is given 3072 bytes.
        data.resize(std::min(total, data.size()));
    } else if (dir == DataDirection::ToDevice && !shim::copyIn(data.data(), h.dxferp, data.size())) {
        return refuse(EFAULT);
    }
    // All input has been copied by now, so a bad input pointer cannot leave a command half done.
    // An EFAULT further down comes after the command has taken effect.
    ScsiOutcome out = drive_->execute(cdb, dir, data, h.timeout);
    if (dir == DataDirection::ToHost) {
        size_t moved = std::min<size_t>(out.transferred, data.size()), at = 0;
        if (pieces.empty() && !shim::copyOut(h.dxferp, data.data(), moved)) return refuse(EFAULT);
        // Fills the pieces in order and stops when the moved bytes run out. With 3000 bytes for
        // two pieces of 2048, the second receives 952.
        for (size_t i = 0; i < pieces.size() && at < moved; ++i) {
            size_t n = std::min(pieces[i].iov_len, moved - at);
            if (!shim::copyOut(pieces[i].iov_base, data.data() + at, n)) return refuse(EFAULT);
            at += n;
        }
    }
    h.status = out.status;
    // The older form of the status, shifted down by one bit: check condition 0x02 becomes 0x01.
    h.masked_status = uint8_t(out.status >> 1);
    h.msg_status = 0;
    h.host_status = 0;
    h.driver_status = out.status ? 0x08 : 0;  // DRIVER_SENSE
    // No sense buffer means no sense bytes; otherwise the smaller of the caller's room and the
    // sense available is written and reported in sb_len_wr.
    size_t sense = h.sbp ? std::min<size_t>(h.mx_sb_len, out.sense.size()) : 0;
    if (!shim::copyOut(h.sbp, out.sense.data(), sense)) return refuse(EFAULT);
    h.sb_len_wr = uint8_t(sense);
    // Bytes asked for but not moved: a request for 96 that moves 36 leaves 60.
    h.resid = int(h.dxfer_len) - int(std::min<size_t>(out.transferred, h.dxfer_len));
    h.duration = 0;
    h.info = out.status ? SG_INFO_CHECK : SG_INFO_OK;
    return shim::copyOut(arg, &h, sizeof h) ? 0 : refuse(EFAULT);
}

// CDROM_SEND_PACKET: the older generic packet interface of the cdrom driver.
int ShimDevice::sendPacket(void* arg) {
    cdrom_generic_command cgc;
    if (!shim::copyIn(&cgc, arg, sizeof cgc)) return refuse(EFAULT);
    DataDirection dir = cgc.data_direction == CGC_DATA_WRITE  ? DataDirection::ToDevice
                        : cgc.data_direction == CGC_DATA_READ ? DataDirection::ToHost
                                                              : DataDirection::None;
    if (cgc.buflen > kMaxTransfer) return refuse(EIO);
    std::vector<uint8_t> data(dir == DataDirection::None ? 0 : cgc.buflen);
    if (dir == DataDirection::ToDevice && !shim::copyIn(data.data(), cgc.buffer, data.size())) return refuse(EFAULT);
    ScsiOutcome out = drive_->execute(std::span<const uint8_t>(cgc.cmd, CDROM_PACKET_SIZE), dir, data,
                                      uint32_t(cgc.timeout));
    if (dir == DataDirection::ToHost &&
        !shim::copyOut(cgc.buffer, data.data(), std::min<size_t>(out.transferred, data.size())))
        return refuse(EFAULT);
    cgc.stat = out.status;
    if (cgc.sense && !out.sense.empty() &&
        !shim::copyOut(cgc.sense, out.sense.data(), std::min(out.sense.size(), sizeof(request_sense))))
        return refuse(EFAULT);
    if (!shim::copyOut(arg, &cgc, sizeof cgc)) return refuse(EFAULT);
    // Unlike SG_IO, a failed command makes the call itself fail. The updated structure has been
    // written back first, so the caller can still read stat and the sense.
    return out.status ? refuse(EIO) : 0;
}

// For commands without data. True only when the status is 0; errno is left for the caller to
// choose.
bool ShimDevice::simpleCommand(std::initializer_list<uint8_t> cdb) {
    std::vector<uint8_t> bytes(cdb);
    bytes.resize(bytes.size() < 6 ? 6 : bytes.size(), 0);
    return drive_->execute(bytes, DataDirection::None, {}, 10000).status == 0;
}

// Sends TEST UNIT READY, which is six zero bytes, and maps fixed-format sense to the cdrom
// driver's states.
int ShimDevice::driveStatus() {
    std::vector<uint8_t> tur(6, 0);
    ScsiOutcome out = drive_->execute(tur, DataDirection::None, {}, 10000);
    if (out.status == 0) return CDS_DISC_OK;
    uint8_t key = out.sense[2] & 0x0F, asc = out.sense[12], ascq = out.sense[13];
    // Key 2 with code 0x3A means no medium; qualifier 0x02 tells an open tray from a closed, empty
    // one.
    if (key == 2 && asc == 0x3A) return ascq == 0x02 ? CDS_TRAY_OPEN : CDS_NO_DISC;
    // A unit attention only announces a change, so it does not count as not ready.
    if (key == 6) return CDS_DISC_OK;
    return CDS_DRIVE_NOT_READY;
}

// READ CAPACITY reports the last block's address, not a count: 359999 gives 360000 blocks, or
// 737280000 bytes. A failed command and a last address of 0 both give 0.
int64_t ShimDevice::sizeBytes() {
    std::vector<uint8_t> cdb(10, 0), answer(8, 0);
    cdb[0] = 0x25;
    if (drive_->execute(cdb, DataDirection::ToHost, answer, 10000).status != 0) return 0;
    uint32_t last = bytes::getBe32(answer.data());
    return last ? (int64_t(last) + 1) * 2048 : 0;
}

long ShimDevice::read(void* buf, size_t count, int64_t offset) {
    int64_t size = sizeBytes();
    // Also taken when no size is available, so an empty drive reads as end of file, not as an
    // error.
    if (offset >= size) return 0;
    count = size_t(std::min<int64_t>(int64_t(count), size - offset));
    auto* out = static_cast<uint8_t*>(buf);
    if (!buf) return refuse(EFAULT);
    std::vector<uint8_t> chunk(32 * 2048);
    size_t done = 0;
    while (done < count) {
        int64_t at = offset + int64_t(done);
        uint32_t lba = uint32_t(at / 2048), skip = uint32_t(at % 2048);
        size_t want = std::min(count - done, chunk.size() - skip);
        // Rounds up to whole blocks around an unaligned range. Offset 3000 and count 5000 give lba
        // 1, skip 952 and (952 + 5000 + 2047) / 2048 = 3 blocks. Because want leaves room for
        // skip, blocks never exceeds the 32 that chunk holds.
        uint16_t blocks = uint16_t((skip + want + 2047) / 2048);
        std::vector<uint8_t> cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        bytes::putBe32(&cdb[2], lba);
        bytes::putBe16(&cdb[7], blocks);
        ScsiOutcome r = drive_->execute(cdb, DataDirection::ToHost, std::span(chunk.data(), blocks * 2048u), 30000);
        // Bytes before the requested start are not counted. If only 4096 bytes arrive in that
        // example, 3144 are usable.
        size_t got = r.transferred > skip ? std::min<size_t>(r.transferred - skip, want) : 0;
        if (!shim::copyOut(out + done, chunk.data() + skip, got)) return refuse(EFAULT);
        done += got;
        if (r.status != 0 || got < want) break;
    }
    // As with a normal read, an error after some data gives a short count; only a read that got
    // nothing fails.
    if (done == 0 && count > 0) {
        errno = EIO;
        return -1;
    }
    return long(done);
}

namespace {

// An ioctl's answer in the caller's memory: 0, or -1 with EFAULT.
template <class T>
int answer(void* arg, const T& value) {
    return shim::putValue(arg, value) ? 0 : refuse(EFAULT);
}

}  // namespace

int ShimDevice::ioctl(unsigned long request, void* arg) {
    switch (request) {
    case SG_IO: return sgIo(arg);
    case SG_GET_VERSION_NUM: return answer(arg, 30536);
    case SG_EMULATED_HOST: return answer(arg, 0);
    case SG_GET_TIMEOUT: return 60 * 100;
    case SG_SET_TIMEOUT: return 0;
    case SG_GET_RESERVED_SIZE: return answer(arg, 65536);
    case SG_SET_RESERVED_SIZE: return 0;
    case SG_GET_SG_TABLESIZE: return answer(arg, 128);
    case SG_GET_SCSI_ID: {
        sg_scsi_id id{};
        id.scsi_id = index_;
        id.scsi_type = 5;
        id.h_cmd_per_lun = 1;
        id.d_queue_depth = 1;
        return answer(arg, id);
    }
    case SCSI_IOCTL_GET_IDLUN: {
        const int idlun[2] = {index_, 1};  // id (the target), lun 0, channel 0, host 0; host unique id 1
        return answer(arg, idlun);
    }
    case SCSI_IOCTL_GET_BUS_NUMBER: return answer(arg, 0);
    case CDROM_GET_CAPABILITY:
        return CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_MULTI_SESSION | CDC_MCN |
               CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_RESET | CDC_DRIVE_STATUS | CDC_GENERIC_PACKET | CDC_CD_R |
               CDC_CD_RW | CDC_DVD;
    case CDROM_DRIVE_STATUS: return driveStatus();
    case CDROM_DISC_STATUS: return driveStatus() == CDS_DISC_OK ? CDS_DATA_1 : CDS_NO_INFO;
    case CDROM_MEDIA_CHANGED: return 0;
    case CDROMEJECT: return simpleCommand({0x1B, 0, 0, 0, 0x02, 0}) ? 0 : (errno = EBUSY, -1);
    case CDROMCLOSETRAY: return simpleCommand({0x1B, 0, 0, 0, 0x03, 0}) ? 0 : (errno = EIO, -1);
    case CDROM_LOCKDOOR:
        return simpleCommand({0x1E, 0, 0, 0, uint8_t(reinterpret_cast<uintptr_t>(arg) ? 1 : 0), 0}) ? 0
                                                                                                   : (errno = EIO, -1);
    case CDROM_SELECT_SPEED: {
        auto x = uint16_t(reinterpret_cast<uintptr_t>(arg));
        uint16_t kBps = x == 0 ? 0xFFFF : uint16_t(std::min(0xFFFF, x * 177));
        return simpleCommand({0xBB, 0, 0xFF, 0xFF, uint8_t(kBps >> 8), uint8_t(kBps), 0, 0, 0, 0, 0, 0})
                   ? 0
                   : (errno = EIO, -1);
    }
    case CDROM_SEND_PACKET: return sendPacket(arg);
    case BLKSSZGET: return answer(arg, 2048);
    case BLKGETSIZE64: return answer(arg, uint64_t(sizeBytes()));
    case BLKGETSIZE: return answer(arg, static_cast<unsigned long>(sizeBytes() / 512));
    default: errno = ENOTTY; return -1;
    }
}

}  // namespace velmora::sim
