// The loadable module that reads audio lengths through TagLib. The program
// opens it on the first read (avatars/AudioDuration.cpp), so TagLib is loaded
// only by a program that reads a duration. It links TagLib only: nothing of
// the program crosses into it but a path, two limits and numbers.

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tiostream.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) int
tessaranReadAudioLengthWithin(const char *path, long long maxReads, long long maxBytes, double *seconds,
                              long long *reads, long long *bytes);

namespace {

// The file as TagLib reads it, read-only, with a budget: at most maxReads
// reads and maxBytes bytes asked for. Past it every read answers nothing, as
// the end of the file does, so whatever TagLib walks (the chunks of a RIFF
// file, the atoms of an MP4 file, the search for an MPEG frame) stops there:
// a file of hundreds of thousands of empty chunks costs a few thousand
// reads, not a list of every chunk. Each read takes exactly the bytes asked
// for at its offset (no buffer refilled after every seek), and the length is
// read once.
class BoundedFile final : public TagLib::IOStream
{
public:
    BoundedFile(const char *path, long long maxReads, long long maxBytes)
        : m_path(path)
        , m_maxReads(maxReads)
        , m_maxBytes(maxBytes)
    {
        m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_length = m_fd >= 0 ? (long)st.st_size : 0;
    }
    ~BoundedFile() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BoundedFile(const BoundedFile &) = delete;
    BoundedFile &operator=(const BoundedFile &) = delete;

    TagLib::FileName name() const override { return m_path.c_str(); }

    TagLib::ByteVector readBlock(unsigned long length) override
    {
        if (m_fd < 0 || m_exhausted || length == 0)
            return {};
        // What is asked for is checked before anything is allocated for it.
        const long long wanted = (long long)std::min<unsigned long>(length, (unsigned long)std::max(m_length - m_position, 0L));
        if (m_reads >= m_maxReads || wanted > m_maxBytes - m_bytes) {
            m_exhausted = true;
            return {};
        }
        ++m_reads;
        TagLib::ByteVector block((unsigned int)wanted, '\0');
        long long got = 0;
        while (got < wanted) {
            const ssize_t n = ::pread(m_fd, block.data() + got, size_t(wanted - got), off_t(m_position + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        block.resize((unsigned int)got);
        m_position += (long)got;
        m_bytes += got;
        return block;
    }

    // Read-only: nothing is ever written.
    void writeBlock(const TagLib::ByteVector &) override {}
    void insert(const TagLib::ByteVector &, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    void truncate(long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return m_fd >= 0; }

    void seek(long offset, Position p) override
    {
        const long base = p == Beginning ? 0 : p == Current ? m_position : m_length;
        m_position = std::max(base + offset, 0L);
    }
    void clear() override {}
    long tell() const override { return m_position; }
    long length() override { return m_length; }

    bool exhausted() const { return m_exhausted; }
    long long reads() const { return m_reads; }
    long long bytes() const { return m_bytes; }

private:
    const std::string m_path;
    const long long m_maxReads;
    const long long m_maxBytes;
    int m_fd = -1;
    long m_length = 0;
    long m_position = 0;
    long long m_reads = 0;
    long long m_bytes = 0;
    bool m_exhausted = false;
};

// The length TagLib reads of the file (a WAV file by its sample frames,
// others by their length in milliseconds): 1 with *seconds set, 0 when it
// does not open as audio or reports no positive sample rate or length.
int lengthOf(const TagLib::FileRef &file, double *seconds)
{
    if (file.isNull() || !file.audioProperties())
        return 0;
    const TagLib::AudioProperties *properties = file.audioProperties();
    const int rate = properties->sampleRate();
    if (rate <= 0)
        return 0;
    if (const auto *wav = dynamic_cast<const TagLib::RIFF::WAV::Properties *>(properties)) {
        *seconds = double(wav->sampleFrames()) / double(rate);
        return 1;
    }
    const int ms = properties->lengthInMilliseconds();
    if (ms <= 0)
        return 0;
    *seconds = double(ms) / 1000.0;
    return 1;
}

} // namespace

// The length in seconds of the audio file at path, read with at most
// maxReads reads and maxBytes bytes of the file: 1 with *seconds set, 0 when
// the file does not open as audio, reports no positive sample rate or length,
// or was not read within the budget. *reads and *bytes (when given) say what
// was read.
int tessaranReadAudioLengthWithin(const char *path, long long maxReads, long long maxBytes, double *seconds,
                                  long long *reads, long long *bytes)
{
    if (!path || !seconds || maxReads <= 0 || maxBytes <= 0)
        return 0;
    BoundedFile stream(path, maxReads, maxBytes);
    int read = 0;
    if (stream.isOpen()) {
        const TagLib::FileRef file(&stream, true, TagLib::AudioProperties::Accurate);
        read = lengthOf(file, seconds);
    }
    if (reads)
        *reads = stream.reads();
    if (bytes)
        *bytes = stream.bytes();
    // A file cut short by the budget was not read: what TagLib made of its
    // beginning is not its length.
    return stream.exhausted() ? 0 : read;
}
