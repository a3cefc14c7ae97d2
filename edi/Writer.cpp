// The writer: the document's tree as X12 text, and its atomic placement on disk.
#include "DocumentData.h"
#include "FileRead.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace edi::detail {

namespace {

// Appends into one string sized up front from the document's bounds; grows
// only if a bound was short.
class Out {
public:
    explicit Out(std::size_t bound)
    {
        text_.resize(bound);
        p_ = text_.data();
        end_ = p_ + text_.size();
    }
    void Put(std::string_view v)
    {
        if (v.size() > static_cast<std::size_t>(end_ - p_)) [[unlikely]]
            Grow(v.size());
        CopyBytes(p_, v.data(), v.size());
        p_ += v.size();
    }
    void Put(char c)
    {
        if (p_ == end_) [[unlikely]]
            Grow(1);
        *p_++ = c;
    }
    void Repeat(char c, std::size_t n)
    {
        if (n > static_cast<std::size_t>(end_ - p_))
            Grow(n);
        std::memset(p_, c, n);
        p_ += n;
    }
    void Number(std::size_t n)
    {
        char digits[24];
        char* d = digits + sizeof digits;
        do {
            *--d = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        Put(std::string_view(d, static_cast<std::size_t>(digits + sizeof digits - d)));
    }
    // Room for n more bytes, written through the returned pointer and
    // committed with Commit.
    char* Reserve(std::size_t n)
    {
        if (n > static_cast<std::size_t>(end_ - p_)) [[unlikely]]
            Grow(n);
        return p_;
    }
    void Commit(char* to) { p_ = to; }
    std::string Finish()
    {
        text_.resize(static_cast<std::size_t>(p_ - text_.data()));
        return std::move(text_);
    }

private:
    void Grow(std::size_t need)
    {
        const auto used = static_cast<std::size_t>(p_ - text_.data());
        text_.resize(std::max(text_.size() * 2, used + need));
        p_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }
    std::string text_;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

class Writer {
public:
    explicit Writer(const DocumentData& doc)
        : doc_(doc)
        , out_(Bound(doc))
    {
    }

    std::string Run()
    {
        const InterchangeData* interchange = doc_.interchange;
        if (!interchange)
            throw EdiError("the document has no interchange to write; call CreateInterchange first");
        const std::string isa13 = WriteIsa(*interchange->header);
        std::size_t groups = 0;
        for (const GroupData* group = interchange->first; group; group = group->next) {
            where_ = "the group header";
            WriteSegment(*group->header);
            std::size_t sets = 0;
            for (const SetData* set = group->first; set; set = set->next) {
                setControl_ = Value(*set->header, 2);
                where_.clear();
                std::size_t count = 1;
                WriteSegment(*set->header);
                WriteChildren(*set, set->root, count, 0);
                ++count;
                Trailer("SE", count, setControl_);
                ++sets;
            }
            Trailer("GE", sets, Value(*group->header, 6));
            ++groups;
        }
        Trailer("IEA", groups, isa13);
        return out_.Finish();
    }

private:
    static std::size_t Bound(const DocumentData& doc)
    {
        const std::size_t perSegment = doc.terminator.size();
        const std::size_t trailers = (doc.setCount + doc.groupCount + 1) * (3 + 2 + 20 + 16 + perSegment);
        return doc.valueBytes + doc.slotCount + doc.idBytes + doc.segmentCount * perSegment + trailers + 256;
    }

    std::string_view Value(const Node& segment, std::uint32_t position) const
    {
        return position <= segment.count ? doc_.values.View(segment.slots[position - 1]) : std::string_view();
    }

    [[noreturn]] void Fail(const std::string& what) const
    {
        std::string in = where_;
        if (in.empty())
            in = "transaction set " + (setControl_.empty() ? std::string("without control number") : std::string(setControl_));
        throw EdiError("cannot write the interchange: " + what + " (in " + in + ")");
    }

    void CheckValue(const Node& segment, int position, std::string_view value) const
    {
        for (char c : value) {
            const DelimiterRole role = doc_.roles[static_cast<unsigned char>(c)];
            if (role != DelimiterRole::None)
                Fail(ElementName(segment.place->id, position) + " contains " + DescribeDelimiter(role, c)
                     + "; X12 has no escape for it, so remove it from the value");
        }
    }

    void WriteSegment(const Node& segment)
    {
        const Slot* slots = segment.slots;
        std::uint32_t n = segment.count;
        while (n > 0 && slots[n - 1].Empty())
            --n;
        const std::string_view id = segment.place->id;
        std::size_t size = id.size() + n + terminator_.size();
        for (std::uint32_t i = 0; i < n; ++i)
            size += doc_.values.View(slots[i]).size();
        if (recheck_) [[unlikely]]
            for (std::uint32_t i = 0; i < n; ++i)
                CheckValue(segment, static_cast<int>(i + 1), doc_.values.View(slots[i]));
        // Locals, since stores through char* could alias any member.
        char* p = out_.Reserve(size);
        const char separator = separator_;
        CopyBytes(p, id.data(), id.size());
        p += id.size();
        for (std::uint32_t i = 0; i < n; ++i) {
            *p++ = separator;
            const std::string_view v = doc_.values.View(slots[i]);
            CopyBytes(p, v.data(), v.size());
            p += v.size();
        }
        CopyBytes(p, terminator_.data(), terminator_.size());
        p += terminator_.size();
        out_.Commit(p);
    }

    void WriteChildren(const SetData& set, const Node& container, std::size_t& count, int depth)
    {
        if (!container.tail)
            return;
        for (const Node* node = container.tail->next;; node = node->next) {
            if (!node->place->isLoop) {
                WriteSegment(*node);
                ++count;
            } else {
                loops_[depth] = node;
                const Place& opening = set.index->places[node->place->firstChild];
                const Node* first = node->tail ? node->tail->next : nullptr;
                if (!first || first->place != &opening || first->occurrence != 1)
                    Fail("loop " + LoopPath(depth) + " has no " + std::string(opening.id) + " segment, and a loop starts with its first segment; put \""
                         + LoopPath(depth) + "\\" + std::string(opening.id) + "\" too");
                WriteChildren(set, *node, count, depth + 1);
            }
            if (node == container.tail)
                break;
        }
    }

    std::string LoopPath(int depth) const
    {
        std::string path;
        for (int k = 0; k <= depth; ++k) {
            if (k)
                path += '\\';
            path += loops_[k]->place->id;
            if (loops_[k]->occurrence != 1) {
                path += '(';
                path += std::to_string(loops_[k]->occurrence);
                path += ')';
            }
        }
        return path;
    }

    // ISA: every element at its fixed width. Returns ISA13 as written, for IEA02.
    std::string WriteIsa(const Node& isa)
    {
        where_ = "the interchange header";
        const SegmentDef& def = *isa.place->def;
        const Guideline& g = *doc_.guideline;
        std::string isa13;
        out_.Put(isa.place->id);
        for (std::size_t i = 0; i < def.elements.size(); ++i) {
            const int position = static_cast<int>(i + 1);
            const ElementRef& ref = def.elements[i];
            const std::string name = ElementName("ISA", position);
            std::string_view v = position == 16 ? std::string_view(&doc_.compositeSeparator, 1) : Value(isa, position);
            if (position != 16)
                CheckValue(isa, position, v);
            auto e = g.elements.find(ref.id);
            const int minLength = ref.minLength ? ref.minLength : e != g.elements.end() ? e->second.minLength : 0;
            const int maxLength = ref.maxLength ? ref.maxLength : e != g.elements.end() ? e->second.maxLength : 0;
            const std::string type = e != g.elements.end() ? e->second.type : std::string();
            out_.Put(doc_.elementSeparator);
            const std::size_t width = static_cast<std::size_t>(maxLength);
            if (minLength != maxLength || maxLength <= 0 || v.size() == width) {
                out_.Put(v);
                if (position == 13)
                    isa13 = std::string(v);
                continue;
            }
            std::string shown = "not set";
            if (!v.empty()) {
                shown = '"';
                shown += v;
                shown += "\", ";
                shown += std::to_string(v.size());
                shown += " characters";
            }
            if (v.size() > width)
                Fail(name + " is " + shown + ", but the interchange header holds exactly " + std::to_string(width)
                     + " there; shorten the value, since a longer one would break every reader of the file");
            std::string padded;
            if (type == "AN" || type == "ID") {
                padded = std::string(v) + std::string(width - v.size(), ' ');
            } else if (!type.empty() && type[0] == 'N' && !v.empty()) {
                padded = std::string(width - v.size(), '0') + std::string(v);
            } else {
                Fail(name + " is " + shown + ", but it must be exactly " + std::to_string(width) + " characters (type " + type + ")");
            }
            out_.Put(padded);
            if (position == 13)
                isa13 = padded;
        }
        out_.Put(doc_.terminator);
        return isa13;
    }

    void Trailer(std::string_view id, std::size_t count, std::string_view control)
    {
        out_.Put(id);
        out_.Put(doc_.elementSeparator);
        out_.Number(count);
        if (!control.empty()) {
            out_.Put(doc_.elementSeparator);
            out_.Put(control);
        }
        out_.Put(doc_.terminator);
    }

    const DocumentData& doc_;
    const std::string_view terminator_{doc_.terminator};
    const char separator_ = doc_.elementSeparator;
    const bool recheck_ = doc_.recheckValues;
    Out out_;
    std::string where_;
    std::string_view setControl_;
    const Node* loops_[32] = {};
};

std::string SystemReason(int error)
{
    return std::strerror(error);
}

// The folder a path names its file in: "." for a bare name.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The file that saving at path replaces: path itself, or where its symbolic
// links lead, each relative link read from its own link's folder. A name that
// does not exist yet (a dangling link's target included) is where the file is
// created. Returns the empty string for a link loop; fail(reason) throws.
template <class Fail>
std::string FollowLinks(const std::string& path, const Fail& fail)
{
    constexpr int kMaxLinks = 40; // as the system follows them
    std::string at = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return at;
            fail(at == path ? SystemReason(errno) : "its link leads to \"" + at + "\": " + SystemReason(errno));
        }
        if (!S_ISLNK(st.st_mode))
            return at;
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(at, error).string();
        if (error)
            fail("cannot read the link \"" + at + "\": " + error.message());
        const std::size_t slash = at.rfind('/');
        at = target.starts_with('/') || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
    }
    return {};
}

// The file a save at path replaces, once its links are followed: a regular
// file or a name not taken yet.
struct SaveTarget {
    std::string real;
    bool exists = false;
    struct stat st {};
};

template <class Fail>
SaveTarget ResolveTarget(const std::string& path, const Fail& fail)
{
    if (path.empty())
        fail("no file name given");
    if (path.back() == '/')
        fail("it names a folder; give a file name");
    SaveTarget t;
    t.real = FollowLinks(path, fail);
    if (t.real.empty())
        fail("it is a symbolic link that leads round in a loop; make it lead to a file");
    t.exists = ::stat(t.real.c_str(), &t.st) == 0;
    if (t.exists && !S_ISREG(t.st.st_mode)) {
        if (t.real != path)
            fail("it is a link to \"" + t.real + "\", which is " + KindOfFile(t.st.st_mode)
                 + ", not a regular file; make it lead to a file");
        if (S_ISDIR(t.st.st_mode))
            fail("it is a folder; give a file name");
        fail(std::string("it is ") + KindOfFile(t.st.st_mode) + ", not a regular file; give a file name");
    }
    return t;
}

// Writes all of bytes at the start of fd; 0, or the system's error.
int WriteAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30),
                                   static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// What the system says when a folder, or a file, may not be written by us.
bool IsRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

} // namespace

std::string WriteInterchange(const DocumentData& doc)
{
    return Writer(doc).Run();
}

// Replaces path whole or not at all: the bytes go to a new file in the
// target's folder, are flushed to the disk, and only then renamed over the
// target. A symbolic link stays and its target is replaced, so a link that
// routes the file elsewhere keeps doing so; a hard link is split by the rename.
bool SaveBytes(const std::string& path, std::string_view bytes, FolderRefusal refusal)
{
    auto fail = [&](const std::string& why) -> void {
        throw EdiError("cannot save \"" + path + "\": " + why);
    };
    const SaveTarget target = ResolveTarget(path, fail);
    const std::string& real = target.real;
    const bool exists = target.exists;

    const std::size_t slash = real.rfind('/');
    const std::string folder = FolderOf(real);
    const std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
    const std::string prefix = (slash == std::string::npos ? std::string() : real.substr(0, slash + 1)) + "." + base + ".tmp-" + std::to_string(::getpid()) + "-";

    // Shared by documents saved from different threads.
    static std::atomic<unsigned> counter = 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix + std::to_string(++counter);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && IsRefusal(errno) && refusal == FolderRefusal::Decline)
            return false;
        if (fd < 0 && errno != EEXIST)
            fail("cannot create a file in folder \"" + folder + "\": " + SystemReason(errno));
    }
    if (fd < 0)
        fail("cannot create a temporary file in folder \"" + folder + "\"");

    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(SystemReason(error));
    };
    // The old file's permissions, but never its setuid, setgid or sticky bit;
    // a new file keeps what the umask gave it.
    if (exists)
        (void)::fchmod(fd, target.st.st_mode & 0777);
    if (const int error = WriteAll(fd, bytes))
        abandon(error);
    if (::fsync(fd) != 0)
        abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(SystemReason(error));
    }
    if (::rename(temp.c_str(), real.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(SystemReason(error));
    }
    // Make the rename itself durable; the file is already complete either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

// For a folder that takes no new file: the old file is cut and rewritten, so
// the room is reserved first, while a failure still leaves it whole.
bool WriteBytesInPlace(const std::string& path, std::string_view bytes)
{
    auto fail = [&](const std::string& why) -> void {
        throw EdiError("cannot save \"" + path + "\": " + why);
    };
    const SaveTarget target = ResolveTarget(path, fail);
    if (!target.exists)
        return false;
    // Read access too where the file allows it: on a volume without fallocate
    // (ext2, NFSv3, ...) the C library reserves the room by reading each block.
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(target.real.c_str(), O_RDWR | flags);
    if (fd < 0 && IsRefusal(errno))
        fd = ::open(target.real.c_str(), O_WRONLY | flags);
    if (fd < 0) {
        if (IsRefusal(errno))
            return false;
        fail(SystemReason(errno));
    }
    auto unchanged = [&](int error) {
        ::close(fd);
        fail(SystemReason(error) + "; the file is unchanged");
    };
    auto incomplete = [&](int error) {
        ::close(fd);
        fail(SystemReason(error) + "; the file is incomplete: generate it again");
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        unchanged(errno);
    if (!S_ISREG(st.st_mode)) // replaced since it was looked at
        unchanged(EINVAL);
    if (!bytes.empty()) {
        // posix_fallocate returns the error rather than setting errno. A
        // reservation that stops short may have lengthened the file with zeros.
        if (const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()))) {
            (void)::ftruncate(fd, st.st_size);
            unchanged(error);
        }
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        incomplete(errno);
    if (const int error = WriteAll(fd, bytes))
        incomplete(error);
    if (::fsync(fd) != 0)
        incomplete(errno);
    if (::close(fd) != 0)
        fail(SystemReason(errno) + "; the file is incomplete: generate it again");
    return true;
}

} // namespace edi::detail
