// Run under the SG_IO shim by the shim tests: opens /dev/sr0 as a Linux program does.
// Without arguments it prints what the identification ioctls and one SG_IO INQUIRY
// answer; otherwise it runs the steps given, in order, printing one line each:
//   eject | load            CDROMEJECT / CDROMCLOSETRAY
//   wait=PATH | touch=PATH   wait until PATH exists (at most 30 s) / create PATH
//   nwa                      the next writable address (READ TRACK INFORMATION, track FFh)
//   burn=BLOCKS[:FILL]       a TAO track at the next writable address, then CLOSE SESSION
//   read=LBA                 READ(10) of one block
//   pointers                 SG_IO, ioctl and read with null and bad pointers
//   sysfs                    the drive's SCSI type as /sys/class/block/sr0/device/type gives it
//   exit-no-descriptors      exits with no descriptor number free to open, as a Wine process
//                            exits after closing its server socket, whose number its other
//                            threads still use
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

int fd = -1;
unsigned char sense[32];

struct Answer {
    int rc = 0, status = 0, resid = 0, senseWritten = 0;
    unsigned key = 0, asc = 0, ascq = 0;
};

Answer command(std::vector<unsigned char> cdb, int direction, void* data, unsigned length) {
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.dxfer_direction = direction;
    h.cmd_len = (unsigned char)cdb.size();
    h.cmdp = cdb.data();
    h.dxfer_len = length;
    h.dxferp = data;
    h.mx_sb_len = sizeof sense;
    h.sbp = sense;
    h.timeout = 30000;
    std::memset(sense, 0, sizeof sense);
    Answer a;
    a.rc = ioctl(fd, SG_IO, &h);
    a.status = h.status;
    a.resid = h.resid;
    a.senseWritten = h.sb_len_wr;
    if (h.status) a.key = sense[2] & 0x0F, a.asc = sense[12], a.ascq = sense[13];
    return a;
}

void be32(unsigned char* at, unsigned v) { at[0] = v >> 24, at[1] = v >> 16, at[2] = v >> 8, at[3] = v; }

// Reports an error as "rc text", errno read after the call.
void report(const char* what, long rc) { std::printf("%s: %ld %s\n", what, rc, std::strerror(errno)); }

int nextWritable(Answer& a) {
    unsigned char info[36] = {};
    for (int i = 0; i < 3 && (i == 0 || a.key == 6); ++i)   // a unit attention is reported once
        a = command({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 36, 0}, SG_DXFER_FROM_DEV, info, sizeof info);
    return a.status ? -1 : info[12] << 24 | info[13] << 16 | info[14] << 8 | info[15];
}

bool busy(const Answer& a) { return (a.key == 2 && a.asc == 0x04) || (a.key == 5 && a.asc == 0x21 && a.ascq == 0x02); }

// A track of `blocks` blocks of `fill` at the next writable address, then CLOSE SESSION. While
// another program writes the disc (2/04/08) or took the address (5/21/02), it asks again.
void burn(int blocks, int fill) {
    // Write parameters page: TAO, BUFE, data track, mode 1, next session allowed.
    unsigned char page[60] = {};
    page[8] = 0x05, page[9] = 0x32, page[10] = 0x41, page[11] = 0xC4, page[12] = 0x08, page[23] = 150;
    std::vector<unsigned char> data(20 * 2048, (unsigned char)fill);
    Answer a;
    int nwa = -1;
    for (int attempt = 0; attempt < 5000; ++attempt, usleep(1000)) {
        command({0x55, 0x10, 0, 0, 0, 0, 0, 0, sizeof page, 0}, SG_DXFER_TO_DEV, page, sizeof page);
        nwa = nextWritable(a);
        std::vector<unsigned char> cdb = {0x2A, 0, 0, 0, 0, 0, 0, 0, 20, 0};
        be32(&cdb[2], unsigned(nwa));
        a = command(cdb, SG_DXFER_TO_DEV, data.data(), unsigned(data.size()));
        if (a.rc || a.status == 0 || !busy(a)) break;
    }
    for (int done = 20; done < blocks && a.rc == 0 && a.status == 0; done += 20) {
        std::vector<unsigned char> cdb = {0x2A, 0, 0, 0, 0, 0, 0, 0, 20, 0};
        be32(&cdb[2], unsigned(nwa + done));
        a = command(cdb, SG_DXFER_TO_DEV, data.data(), unsigned(data.size()));
        if (a.rc || a.status) nwa += done;
    }
    if (a.rc || a.status) {
        std::printf("burn failed at %d rc %d sense %x/%02x/%02x\n", nwa, a.rc, a.key, a.asc, a.ascq);
        return;
    }
    Answer synced = command({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SG_DXFER_NONE, nullptr, 0), closed;
    for (int attempt = 0; attempt < 5000; ++attempt, usleep(1000)) {
        closed = command({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}, SG_DXFER_NONE, nullptr, 0);
        if (!busy(closed)) break;   // a track of another program is open in this session
    }
    std::printf("burn %d at %d: sync %d close %d\n", blocks, nwa, synced.status, closed.status);
}

void pointers() {
    report("sgio null", ioctl(fd, SG_IO, nullptr));
    unsigned char cdb[16] = {0x12, 0, 0, 0, 36, 0}, data[36];
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    h.cmd_len = 6;
    h.cmdp = nullptr;
    h.dxfer_len = sizeof data;
    h.dxferp = data;
    report("null command", ioctl(fd, SG_IO, &h));
    h.cmdp = cdb;
    h.cmd_len = 17;
    report("command of 17", ioctl(fd, SG_IO, &h));
    h.cmd_len = 6;
    h.dxferp = reinterpret_cast<void*>(16);
    report("bad buffer", ioctl(fd, SG_IO, &h));
    h.dxferp = const_cast<char*>("read-only text of the program, 36 bytes");
    report("read-only buffer", ioctl(fd, SG_IO, &h));
    report("version into null", ioctl(fd, SG_GET_VERSION_NUM, nullptr));
    void* volatile bad = reinterpret_cast<void*>(16);
    report("read into bad", read(fd, bad, 2048));
}

void identify() {
    struct stat st {};
    fstat(fd, &st);
    std::printf("block %d major %u\n", S_ISBLK(st.st_mode) ? 1 : 0, major(st.st_rdev));
    int version = 0;
    int rc = ioctl(fd, SG_GET_VERSION_NUM, &version);
    std::printf("version %d %d\n", rc, version);
    int idlun[2] = {-1, -1};
    rc = ioctl(fd, SCSI_IOCTL_GET_IDLUN, idlun);
    std::printf("idlun %d %d\n", rc, idlun[0]);
    sg_scsi_id id {};
    rc = ioctl(fd, SG_GET_SCSI_ID, &id);
    std::printf("scsi id %d type %d\n", rc, id.scsi_type);
    int caps = ioctl(fd, CDROM_GET_CAPABILITY, 0);
    std::printf("writes cd-r %d\n", (caps & CDC_CD_R) ? 1 : 0);
    std::printf("drive status %d\n", ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT));
    unsigned char data[36] = {};
    Answer a = command({0x12, 0, 0, 0, 36, 0}, SG_DXFER_FROM_DEV, data, sizeof data);
    std::printf("inquiry %d status %d resid %d type %d vendor %.8s\n", a.rc, a.status, a.resid, data[0], data + 8);
    unsigned char block[2048];
    a = command({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, SG_DXFER_FROM_DEV, block, sizeof block);
    std::printf("read status %d sense %x/%02x/%02x written %d\n", a.status, a.key, a.asc, a.ascq, a.senseWritten);
    std::printf("eject %d\n", ioctl(fd, CDROMEJECT, 0));
    std::printf("drive status %d\n", ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT));
    rc = ioctl(fd, 0x12345678, 0);
    std::printf("unknown %d %s\n", rc, std::strerror(errno));
}

bool step(const std::string& s) {
    const std::string arg = s.find('=') == std::string::npos ? "" : s.substr(s.find('=') + 1);
    if (s == "eject" || s == "load") {
        int rc = ioctl(fd, s == "eject" ? CDROMEJECT : CDROMCLOSETRAY, 0);
        std::printf("%s %d\n", s.c_str(), rc);
    } else if (s.rfind("wait=", 0) == 0) {
        for (int i = 0; i < 3000 && access(arg.c_str(), F_OK) != 0; ++i) usleep(10000);
    } else if (s.rfind("touch=", 0) == 0) {
        close(open(arg.c_str(), O_WRONLY | O_CREAT, 0600));
    } else if (s == "nwa") {
        Answer a;
        int nwa = nextWritable(a);
        std::printf("nwa %d sense %x/%02x/%02x\n", nwa, a.key, a.asc, a.ascq);
    } else if (s.rfind("burn=", 0) == 0) {
        const size_t colon = arg.find(':');
        burn(std::atoi(arg.c_str()), colon == std::string::npos ? 0x5A : std::atoi(arg.c_str() + colon + 1));
    } else if (s.rfind("read=", 0) == 0) {
        std::vector<unsigned char> cdb = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
        be32(&cdb[2], unsigned(std::atoi(arg.c_str())));
        unsigned char block[2048] = {};
        Answer a = command(cdb, SG_DXFER_FROM_DEV, block, sizeof block);
        std::printf("read %s status %d sense %x/%02x/%02x byte %d\n", arg.c_str(), a.status, a.key, a.asc, a.ascq,
                    block[0]);
    } else if (s == "pointers") {
        pointers();
    } else if (s == "sysfs") {
        int type = -1;
        if (std::FILE* f = std::fopen("/sys/class/block/sr0/device/type", "r")) {
            if (std::fscanf(f, "%d", &type) != 1) type = -1;
            std::fclose(f);
        }
        std::printf("sysfs type %d\n", type);
    } else if (s == "exit-no-descriptors") {
        const int lowest = open("/dev/null", O_RDONLY);
        close(lowest);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = rlim_t(lowest);
        const int rc = setrlimit(RLIMIT_NOFILE, &limit);
        std::printf("exit with no descriptor free: %d\n", rc);
        std::fflush(stdout);
        std::exit(0);
    } else {
        std::printf("unknown step %s\n", s.c_str());
        return false;
    }
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fd = open("/dev/sr0", O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        std::printf("open: %s\n", std::strerror(errno));
        return 1;
    }
    if (argc == 1) identify();
    for (int i = 1; i < argc; ++i)
        if (!step(argv[i])) return 2;
    close(fd);
    return 0;
}
