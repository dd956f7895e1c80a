/*
 * Encodes a process snapshot as a minidump in memory and writes it to disk under a temporary name
 * before renaming it. encode_minidump() appends records to a Buffer, whose put calls return the
 * offset at which each record landed; records that refer to others store these offsets, so the
 * data goes in first and the lists after it. The stream directory is reserved near the start and
 * filled in last, when the offsets are known. write_minidump() throws if any step of writing
 * fails.
 */
#include "platform/crash/minidump.h"

#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace hym::crash {
namespace {

#pragma pack(push, 4)
// The records are copied to the file as raw memory, so the 4-byte packing is part of the format.
// With natural alignment Module would grow from 108 to 112 bytes, because reserved0 would move
// from offset 92 to 96.
struct Location {
  std::uint32_t data_size, rva;
};
// One entry for each stream: its type, and where its data lies in the file.
struct Directory {
  std::uint32_t stream_type;
  Location location;
};
struct Header {
  std::uint32_t signature, version, stream_count, stream_directory_rva, checksum, time_date_stamp;
  std::uint64_t flags;
};
struct MemoryDescriptor {
  std::uint64_t start;
  Location memory;
};
// stack and context hold only sizes and offsets; the bytes they describe lie elsewhere in the
// file.
struct Thread {
  std::uint32_t thread_id, suspend_count, priority_class, priority;
  std::uint64_t teb;
  MemoryDescriptor stack;
  Location context;
};
struct Module {
  std::uint64_t base;
  std::uint32_t size, checksum, time_date_stamp, name_rva;
  std::uint32_t version_info[13];
  Location cv_record, misc_record;
  std::uint64_t reserved0, reserved1;
};
struct SystemInfo {
  std::uint16_t processor_architecture, processor_level, processor_revision;
  std::uint8_t number_of_processors, product_type;
  std::uint32_t major_version, minor_version, build_number, platform_id, csd_version_rva;
  std::uint16_t suite_mask, reserved2;
  std::uint32_t vendor_id[3], version_information, feature_information, amd_extended_features;
};
struct ExceptionRecord {
  std::uint32_t code, flags;
  std::uint64_t record, address;
  std::uint32_t number_parameters, unused_alignment;
  std::uint64_t information[15];
};
struct ExceptionStream {
  std::uint32_t thread_id, alignment;
  ExceptionRecord record;
  Location context;
};
struct MiscInfo {
  std::uint32_t size_of_info, flags1, process_id, process_create_time, process_user_time, process_kernel_time;
};
// Field order and sizes are fixed by the format. Fields that context_of() does not fill stay zero.
struct ContextAmd64 {
  std::uint64_t home[6];
  std::uint32_t context_flags, mx_csr;
  std::uint16_t cs, ds, es, fs, gs, ss;
  std::uint32_t eflags;
  std::uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15;
  std::uint64_t rip;
  std::uint8_t fxsave[512];
  std::uint8_t vector_registers[26 * 16];
  std::uint64_t vector_control, debug_control, last_branch_to_rip, last_branch_from_rip, last_exception_to_rip,
      last_exception_from_rip;
};
#pragma pack(pop)
static_assert(sizeof(Header) == 32 && sizeof(Directory) == 12 && sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108 && sizeof(SystemInfo) == 56 && sizeof(ExceptionStream) == 168);
static_assert(sizeof(ContextAmd64) == minidump::context_amd64_size);
// context_of() copies this struct whole into fxsave, which is 512 bytes long.
static_assert(sizeof(user_fpregs_struct) == 512);

constexpr std::uint32_t misc_process_id = 1;
constexpr std::uint32_t context_amd64_full = 0x0010000b;  // control, integer, floating point
constexpr std::uint16_t arch_amd64 = 9;
constexpr std::uint32_t platform_linux = 0x8201;
constexpr std::uint32_t build_id_cv_signature = 0x4270454c;  // "BpEL"

// Appends little-endian records and hands out their offsets (RVAs).
class Buffer {
 public:
  // Copies the value as it is now; a later change to it reaches the file only through patch().
  template <class T>
  std::uint32_t put(const T& value) {
    return put_bytes(&value, sizeof value);
  }
  std::uint32_t put_bytes(const void* data, std::size_t size) {
    // Padding comes before the offset is taken, so the returned RVA points at the data itself and
    // is a multiple of 4.
    align();
    auto rva = offset();
    bytes_.append(static_cast<const char*>(data), size);
    return rva;
  }
  // Overwrites bytes in place without growing the buffer, so rva must come from an earlier put of
  // at least this size.
  template <class T>
  void patch(std::uint32_t rva, const T& value) {
    std::memcpy(bytes_.data() + rva, &value, sizeof value);
  }
  // A length-prefixed UTF-16 string, as module names and the OS version are stored.
  std::uint32_t put_string(const std::string& utf8) {
    std::u16string text = utf16(utf8);
    // Counts bytes without the terminator: "ab" stores the length 4, followed by 6 bytes of text
    // and terminating zero.
    std::uint32_t length = static_cast<std::uint32_t>(text.size() * 2);
    auto rva = put(length);
    bytes_.append(reinterpret_cast<const char*>(text.c_str()), length + 2);
    return rva;
  }
  std::uint32_t offset() const { return static_cast<std::uint32_t>(bytes_.size()); }
  std::string take() { return std::move(bytes_); }

 private:
  // Rounds the size up to a multiple of 4: 5 becomes 8, and 8 stays 8.
  void align() { bytes_.resize((bytes_.size() + 3) & ~std::size_t{3}, '\0'); }
  static std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
      unsigned char c = s[i];
      char32_t cp = c;
      // The lead byte tells how many continuation bytes follow. 0xc3 0xa9 has one: 0xc3 leaves 3,
      // and (3 << 6) | 0x29 gives 0xe9.
      int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
      if (extra) cp = c & (0x3f >> extra);
      // The bound on i + k keeps a sequence cut off at the end of the text from reading past it.
      for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
      i += 1 + extra;
      if (cp >= 0x10000) {
        // Above 0xffff a surrogate pair is needed: 0x1f600 leaves 0xf600, which splits into 0xd83d
        // and 0xde00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xd800 + (cp >> 10));
        out += static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
      } else {
        out += static_cast<char16_t>(cp);
      }
    }
    return out;
  }
  std::string bytes_;
};

ContextAmd64 context_of(const user_regs_struct& r, const user_fpregs_struct& fp) {
  ContextAmd64 c{};
  // Tells readers which register groups are valid; the debug registers are left zero and are not
  // flagged.
  c.context_flags = context_amd64_full;
  c.mx_csr = fp.mxcsr;
  c.cs = r.cs;
  c.ds = r.ds;
  c.es = r.es;
  c.fs = r.fs;
  c.gs = r.gs;
  c.ss = r.ss;
  c.eflags = static_cast<std::uint32_t>(r.eflags);
  c.rax = r.rax;
  c.rcx = r.rcx;
  c.rdx = r.rdx;
  c.rbx = r.rbx;
  c.rsp = r.rsp;
  c.rbp = r.rbp;
  c.rsi = r.rsi;
  c.rdi = r.rdi;
  c.r8 = r.r8;
  c.r9 = r.r9;
  c.r10 = r.r10;
  c.r11 = r.r11;
  c.r12 = r.r12;
  c.r13 = r.r13;
  c.r14 = r.r14;
  c.r15 = r.r15;
  c.rip = r.rip;
  std::memcpy(c.fxsave, &fp, sizeof c.fxsave);
  return c;
}

// The GNU build id of an ELF file, which symbol servers match modules by.
std::string build_id(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  Elf64_Ehdr eh{};
  // An unreadable file, a file that is not ELF or one that is not 64-bit yields an empty id, and
  // the module is then listed without one.
  if (!f.read(reinterpret_cast<char*>(&eh), sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr))
    return {};
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    f.seekg(static_cast<std::streamoff>(eh.e_phoff + i * sizeof ph));
    if (!f.read(reinterpret_cast<char*>(&ph), sizeof ph)) return {};
    // Segments above 64 KiB are skipped, which limits what is read into memory for each header.
    if (ph.p_type != PT_NOTE || ph.p_filesz > (1 << 16)) continue;
    std::string notes(ph.p_filesz, '\0');
    f.seekg(static_cast<std::streamoff>(ph.p_offset));
    if (!f.read(notes.data(), static_cast<std::streamsize>(notes.size()))) return {};
    for (std::size_t at = 0; at + sizeof(Elf64_Nhdr) <= notes.size();) {
      Elf64_Nhdr nh;
      std::memcpy(&nh, notes.data() + at, sizeof nh);
      // Name and descriptor are each padded to 4 bytes. A 4-byte name and a 20-byte id after the
      // 12-byte note header put the next note 36 bytes further on.
      std::size_t name_at = at + sizeof nh, desc_at = name_at + ((nh.n_namesz + 3) & ~3u);
      std::size_t next = desc_at + ((nh.n_descsz + 3) & ~3u);
      // A note that claims to run past the segment ends the search in this segment.
      if (next > notes.size()) break;
      // The length 4 is given explicitly because the owner name includes its terminating zero,
      // which a plain literal would drop.
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && notes.compare(name_at, 4, std::string("GNU\0", 4)) == 0)
        return notes.substr(desc_at, nh.n_descsz);
      at = next;
    }
  }
  return {};
}

struct ModuleRange {
  std::uint64_t base, end;
  std::string path;
};

// Successive mappings of one file form one module; only files with executable code count.
std::vector<ModuleRange> modules_of(const std::vector<Mapping>& maps) {
  std::vector<ModuleRange> out;
  ModuleRange current{};
  bool executable = false;
  // Closes the module being built. Clearing current also empties its path, so the next file
  // mapping starts a new one.
  auto finish = [&] {
    if (!current.path.empty() && executable) out.push_back(current);
    current = {};
  };
  for (const auto& m : maps) {
    bool file = !m.path.empty() && m.path.front() == '/';
    // Mappings of a file at 0x1000-0x2000 and 0x2000-0x5000 become one module from 0x1000 to
    // 0x5000. A gap between them is allowed, but another mapping listed in between ends the
    // module.
    if (file && m.path == current.path && m.start >= current.end) {
      current.end = m.end;
      // One executable mapping is enough for the whole module to count.
      executable = executable || m.executable;
      continue;
    }
    finish();
    if (file) {
      current = {m.start, m.end, m.path};
      executable = m.executable;
    }
  }
  finish();
  return out;
}

std::uint32_t put_system_info(Buffer& buf) {
  SystemInfo si{};
  si.processor_architecture = arch_amd64;
  // The field is one byte wide, so larger counts are capped at 255.
  si.number_of_processors = static_cast<std::uint8_t>(std::min<long>(sysconf(_SC_NPROCESSORS_ONLN), 255));
  si.platform_id = platform_linux;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    // CPUID returns the vendor text in the order ebx, edx, ecx.
    si.vendor_id[0] = ebx;
    si.vendor_id[1] = edx;
    si.vendor_id[2] = ecx;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    si.version_information = eax;
    si.feature_information = edx;
    // The extended bits matter only for certain families. For eax 0x000906ea the family is 6, the
    // model 0xe becomes 0x9e with the extended 9, and the stepping is 0xa, giving the revision
    // 0x9e0a.
    unsigned family = (eax >> 8) & 0xf, model = (eax >> 4) & 0xf, stepping = eax & 0xf;
    if (family == 0xf) family += (eax >> 20) & 0xff;
    if (family == 0x6 || family >= 0xf) model |= ((eax >> 16) & 0xf) << 4;
    si.processor_level = static_cast<std::uint16_t>(family);
    si.processor_revision = static_cast<std::uint16_t>((model << 8) | stepping);
  }
  utsname u{};
  std::string csd;
  if (uname(&u) == 0) {
    // NOLINTNEXTLINE(cert-err34-c): a part the kernel's release text lacks stays 0
    std::sscanf(u.release, "%u.%u.%u", &si.major_version, &si.minor_version, &si.build_number);
    csd = std::string(u.release) + " " + u.version + " " + u.machine;
  }
  // Stored first to fix its place, then patched once the offset of the version string is known.
  auto rva = buf.put(si);
  si.csd_version_rva = buf.put_string(csd);
  buf.patch(rva, si);
  return rva;
}

}  // namespace

std::string encode_minidump(const ProcessSnapshot& snap) {
  Buffer buf;
  constexpr std::uint32_t stream_count = 6;
  Header header{minidump::signature,
                minidump::version,
                stream_count,
                sizeof(Header),
                0,
                static_cast<std::uint32_t>(std::time(nullptr)),
                0};
  // The header states that the directory starts at sizeof(Header), so the directory must be the
  // very next thing put. At 32 bytes the header needs no padding after it.
  buf.put(header);
  // Zeroed entries that hold the place (6 * 12 = 72 bytes) until the loop at the end overwrites
  // them.
  std::vector<Directory> dir(stream_count);
  auto dir_rva = buf.put_bytes(dir.data(), dir.size() * sizeof(Directory));

  // Contexts and stacks first, so the lists can point at them.
  std::vector<Thread> threads;
  std::vector<MemoryDescriptor> memory;
  std::uint32_t crashed_context_rva = 0;
  for (const auto& t : snap.threads) {
    Thread rec{};
    rec.thread_id = static_cast<std::uint32_t>(t.tid);
    rec.context = {sizeof(ContextAmd64), buf.put(context_of(t.regs, t.fpregs))};
    // Remembered so that the exception stream can share this thread's context instead of storing a
    // second copy.
    if (t.tid == snap.signal.tid) crashed_context_rva = rec.context.rva;
    rec.stack = {t.stack_start,
                 {static_cast<std::uint32_t>(t.stack.size()), buf.put_bytes(t.stack.data(), t.stack.size())}};
    threads.push_back(rec);
    // A thread without stack bytes stays in the thread list but adds no memory range.
    if (!t.stack.empty()) memory.push_back(rec.stack);
  }
  std::uint32_t count = static_cast<std::uint32_t>(threads.size());
  // The count and the array must be adjacent. The count is 4 bytes at an aligned offset, so no
  // padding comes between them.
  auto thread_rva = buf.put(count);
  buf.put_bytes(threads.data(), threads.size() * sizeof(Thread));
  // The stream size is measured from the count to the end of the array: two threads give 4 + 2 *
  // 48 = 100 bytes.
  dir[0] = {minidump::thread_list, {buf.offset() - thread_rva, thread_rva}};

  count = static_cast<std::uint32_t>(memory.size());
  // These descriptors point at the stack bytes already stored for the threads, so no memory is
  // written twice.
  auto memory_rva = buf.put(count);
  buf.put_bytes(memory.data(), memory.size() * sizeof(MemoryDescriptor));
  dir[1] = {minidump::memory_list, {buf.offset() - memory_rva, memory_rva}};

  std::vector<Module> modules;
  for (const auto& range : modules_of(snap.mappings)) {
    Module m{};
    m.base = range.base;
    m.size = static_cast<std::uint32_t>(range.end - range.base);
    // Name and build id are put while the list is still being collected, so that the entries
    // already hold their offsets when the list is written.
    m.name_rva = buf.put_string(range.path);
    std::string id = build_id(range.path);
    if (!id.empty()) {
      // The record is the 4-byte signature followed by the raw id, so a 20-byte id makes 24 bytes.
      std::string cv(4, '\0');
      std::memcpy(cv.data(), &build_id_cv_signature, 4);
      cv += id;
      m.cv_record = {static_cast<std::uint32_t>(cv.size()), buf.put_bytes(cv.data(), cv.size())};
    }
    modules.push_back(m);
  }
  count = static_cast<std::uint32_t>(modules.size());
  auto module_rva = buf.put(count);
  buf.put_bytes(modules.data(), modules.size() * sizeof(Module));
  dir[2] = {minidump::module_list, {buf.offset() - module_rva, module_rva}};

  ExceptionStream ex{};
  ex.thread_id = static_cast<std::uint32_t>(snap.signal.tid);
  // The signal number takes the place of the exception code and the signal's code that of the
  // flags, so a SIGSEGV on Linux is stored as 11.
  ex.record.code = static_cast<std::uint32_t>(snap.signal.signo);
  ex.record.flags = static_cast<std::uint32_t>(snap.signal.code);
  ex.record.address = snap.signal.address;
  ex.context = {sizeof(ContextAmd64), crashed_context_rva};
  dir[3] = {minidump::exception, {sizeof ex, buf.put(ex)}};

  auto system_rva = put_system_info(buf);
  dir[4] = {minidump::system_info, {sizeof(SystemInfo), system_rva}};

  // The flag marks the process id as the field that is filled in; the times stay 0.
  MiscInfo misc{sizeof(MiscInfo), misc_process_id, static_cast<std::uint32_t>(snap.pid), 0, 0, 0};
  dir[5] = {minidump::misc_info, {sizeof misc, buf.put(misc)}};

  // Entry i lies 12 bytes after the one before: with the directory at 32, entry 1 is at 44.
  for (std::uint32_t i = 0; i < stream_count; ++i) buf.patch(dir_rva + i * sizeof(Directory), dir[i]);
  return buf.take();
}

void write_minidump(const std::filesystem::path& file, const ProcessSnapshot& snapshot) {
  std::string bytes = encode_minidump(snapshot);
  std::filesystem::path partial = file;
  partial += ".partial";
  // O_EXCL and O_NOFOLLOW make the call fail if anything, even a link, already has this name, and
  // mode 0600 keeps process memory from other users.
  int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + partial.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A short write continues with the remainder. An error leaves done below the full size, which
    // the check after the loop turns into a failure.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename, so the final name is not given to a file whose
  // contents are still unwritten.
  bool ok = done == bytes.size() && fsync(fd) == 0;
  // close() stands first in the expression so that it runs even when ok is already false.
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(partial, file, ec);
  if (!ok || ec) {
    // The partial file is removed on failure. This reuses ec, whose earlier value has already been
    // tested.
    std::filesystem::remove(partial, ec);
    throw std::runtime_error("cannot write " + file.string());
  }
}

}  // namespace hym::crash
