// The LZW decoder: image data (code size byte, data sub-blocks, terminator) into pixel indexes.
//
// How it treats damaged data, case by case:
// - No code size byte: nothing is read; every pixel keeps the fill value.
// - A code size above 11: the codes could address entries beyond the 4096-entry table. The frame
//   is refused with a warning, its sub-blocks are skipped and the pixels keep the fill value.
// - A sub-block that announces more bytes than the stream holds: warning "Premature end of data";
//   the bytes that are there are used.
// - No count byte where the next sub-block should start: decoding ends.
// - The block terminator in the middle of a code: the missing bits are taken as zero and the
//   code is used; the next code reports "Decoder bit buffer under-run" and decoding ends. A code
//   with no bit left at all reports the under-run at once instead of becoming a value.
// - Sub-blocks shorter than a code (valid, if rare) are joined until the code is complete.
// - The end code before the last pixel: decoding ends and the rest of the image data, through
//   the terminator, is skipped. Nothing after the terminator is read.
// - Codes not yet in the table are taken as the previous string plus its own first pixel.
// - A table entry that is its own prefix, or a chain of prefixes longer than the output stack
//   (a loop over several entries), fails with "Circular decoder table entry".
// - More codes than pixels: one more value is read after the last pixel and the rest is left
//   unread, so the caller's block reading resumes inside the image data.
// - A clear code directly followed by the end code: the end code is taken as the first value
//   after the clear. At the end of the data (the run-length coder writes this) the closing read
//   takes it, and the terminator stays unread for the block reader, which skips zero bytes.
// Once decoding has ended for any reason, nothing more is read from the stream.
#include "gif/coding.h"
#include "gif/wire.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace animora {

namespace {

constexpr std::int32_t TableSize = 4096;
constexpr std::int32_t StackSize = 8192;
constexpr std::int32_t MaxCodeSize = 11;
// The offset of a string that does not lie in one piece in the pixel buffer.
constexpr std::uint32_t NoOffset = 0xFFFFFFFF;
// The length kept with such strings, and with codes that have no string: longer than any run the
// fast way takes, so one comparison turns them all away.
constexpr std::int32_t UnusableLength = 0xFFFF;
constexpr std::int64_t LongestFastRun = UnusableLength - 1;
// No code read yet.
constexpr std::int32_t NoCode = -3;
// The low `width` bits, for every code width: a load costs less than building the mask.
constexpr std::uint32_t CodeMask[13] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};

// Copies n >= 1 bytes from a place before `to`. Short strings, the common case, take two loads
// and two stores that may overlap each other, without a loop and without a call. The source may
// reach into the destination by its last byte (the string a code defines itself): that byte may
// then come out wrong, and the caller writes it once more.
inline void CopyString(std::uint8_t* to, const std::uint8_t* from, std::int32_t n)
{
    if (n > 16) {
        std::memmove(to, from, std::size_t(n));
    } else if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Copies a string of n <= 16 bytes as 16, when the 16 bytes from `to` on may be written and the
// 16 from `from` on read: without a branch on n, which data of short strings of mixed lengths
// mispredicts often. Bytes past n are overwritten with whatever follows the source; they are
// the places of later strings. Both loads come before the stores, so a source that reaches into
// the destination reads what was there, as CopyString does.
inline void CopyShortString(std::uint8_t* to, const std::uint8_t* from)
{
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + 8, &tail, 8);
}
constexpr std::int32_t ShortString = 16;

// The strings of the codes below the largest clear code, each of which stands for its low 8 bits,
// and room to read a short string's 16 bytes from any of them.
constexpr auto MakePixelValues()
{
    std::array<std::uint8_t, (1 << MaxCodeSize) + ShortString> values{};
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = std::uint8_t(k);
    return values;
}
constexpr std::array<std::uint8_t, (1 << MaxCodeSize) + ShortString> PixelValueTable = MakePixelValues();
const std::uint8_t* const PixelValues = PixelValueTable.data();

// Eight bytes as one number whose bit 0 is bit 0 of the first byte, the order codes are packed in.
inline std::uint64_t LoadLittleEndian64(const std::uint8_t* from)
{
    std::uint64_t value;
    std::memcpy(&value, from, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap64(value);
    return value;
}

// Strings are produced in one of two ways.
//
// The fast way, for well-formed data: every entry the table defines is the previous string
// followed by the first pixel of the current one, and both were just written one after the other
// into the pixel buffer. So each entry keeps where its string lies there and how long it is, and a
// code's string is copied from there whole. Only strings that do not lie in one piece (cut by the
// end of a row of an interlaced frame, or by the end of the frame) are built through their
// prefixes.
//
// The exact way, value by value through the prefix chain and the output stack, for damaged data:
// a code beyond the next free code makes an entry whose prefix is not defined yet and changes
// meaning once it is, and a first code after a clear that is no pixel value starts a string that
// has no place in the buffer. The first such code switches the decoder to the exact way for the
// rest of the frame. Both ways keep the prefix and suffix tables, so the switch can come at any
// code.
class TLZWDecoder {
    // A table entry in one word, so that defining one is a single store: the prefix (the code of
    // its string without the last pixel) and, for the fast way, where its string lies in the
    // pixel buffer (NoOffset when not in one piece) and how long it is.
    struct TEntry {
        // Not set on construction: the table is set up to the end code per frame (StartTable),
        // and nothing reads an entry beyond before defining it.
        std::uint64_t Word;

        static TEntry Of(std::int32_t prefix, std::uint32_t offset, std::int32_t length)
        {
            return TEntry{std::uint64_t(offset) | std::uint64_t(std::uint16_t(length)) << 32 |
                          std::uint64_t(std::uint16_t(prefix)) << 48};
        }
        // An entry whose string the fast way does not copy: one not in one piece, or (with
        // prefix 0) a code that has no string yet. Its length exceeds every run the fast way takes.
        static TEntry Unusable(std::int32_t prefix = 0) { return Of(prefix, NoOffset, UnusableLength); }
        std::int32_t Prefix() const { return std::int32_t(Word >> 48); }
        std::uint32_t Offset() const { return std::uint32_t(Word); }
        std::int32_t Length() const { return std::int32_t((Word >> 32) & 0xFFFF); }
    };

    // The state that changes with every code. The fast way works on a copy of it in locals and
    // puts it back before anything else needs it: a pixel it stores could be any member as far
    // as the compiler knows, which would then be read again after every store.
    struct TCursor {
        // Bits not yet taken, the oldest in bit 0, and the rest of the current sub-block.
        std::uint64_t BitBuffer;
        std::int32_t BitCount;
        const std::uint8_t* BlockPosition;
        const std::uint8_t* BlockEnd;
        std::int32_t NextFreeCode;
        std::int32_t CodeWidth;
        std::int32_t FirstValue;
        std::int32_t PreviousCode;
        // The previous string as the fast way wrote it: where (NoOffset when cut) and how long.
        std::uint32_t PreviousOffset;
        std::int32_t PreviousLength;
    };

public:
    TLZWDecoder(TStream& stream, const TGIFDecoder::TWarning& warn, std::int32_t codeSize, bool scratch)
        : Stream(stream), Warn(warn), CodeSize(codeSize), ClearCode(1 << codeSize), EndCode(ClearCode + 1),
          Scratch(scratch)
    {
        // A frame of a few pixels decodes in less time than clearing the whole table takes, so
        // only the entries that stand for themselves and the clear and end codes are set here:
        // the fast way reads no entry from the next free code on, and the exact way counts those
        // as cleared.
        StartTable();
    }

    // Fills up to `count` pixels from `target` on, in the buffer that starts at `origin`; returns
    // how many, fewer when the data ended before.
    std::int64_t DecodeRun(std::uint8_t* origin, std::uint8_t* target, std::int64_t count)
    {
        // Strings are found again by their place in the buffer, which may have moved with its
        // contents since the last run.
        Pixels = origin;
        std::uint8_t* const end = target + count;
        std::uint8_t* out = TakeStacked(target, end);
        // A run does not continue the previous one in the buffer (interlaced rows), so the entry
        // that its first code defines does not lie in one piece.
        Cursor.PreviousOffset = NoOffset;
        while (out < end && !Exact && !Ended) {
            std::int32_t code = NoCode;
            out = PreferLongStrings ? DecodePlainCodes<true>(out, end, code) : DecodePlainCodes<false>(out, end, code);
            if (out == end)
                break;
            if (code == NoCode)
                code = FetchCode(Cursor, Cursor.CodeWidth);
            std::uint8_t* const next = DecodeCode(code, out, end);
            if (next == nullptr)
                return out - target;
            out = next;
        }
        return DecodeValues(out, end) - target;
    }

    // The next pixel value, or a negative number when no more data can be had.
    std::int32_t NextValue()
    {
        if (StackPointer > 0)
            return Stack[--StackPointer];
        if (Ended)
            return -1;
        SwitchToExact();
        std::int32_t value = DecodeNext();
        if (value < 0)
            Ended = true;
        return value;
    }

    // Takes the code after the frame's last value, as NextValue would: on well-formed data the
    // end code, whose handling skips the rest of the image data through the terminator. That
    // code needs no switch to the exact way, which would clear the table: for a frame of a few
    // pixels that clearing is most of the work.
    void TakeCodeAfterLastValue()
    {
        if (StackPointer > 0 || Ended)
            return;
        const std::int32_t code = FetchCode(Cursor, Cursor.CodeWidth);
        if (code == EndCode) {
            if (!Blocks.TerminatorRead())
                SkipSubBlocks();
            Ended = true;
            return;
        }
        if (code < 0) {
            Ended = true;
            return;
        }
        SwitchToExact();
        if (DecodeCode(code) < 0)
            Ended = true;
    }

    // Reads sub-blocks up to and including the terminator (or the end of the stream).
    void SkipSubBlocks()
    {
        while (Blocks.Next()) {
        }
    }

private:
    void Warning(const char* message)
    {
        if (Warn)
            Warn(message);
    }

    // The exact way's clear: codes below the clear code stand for themselves; every other entry
    // counts as cleared (see ExactLink), so that damaged data that refers to an undefined entry
    // always decodes the same way.
    void ResetTable() { StartTable(); }

    // The entries up to the end code: pixel values as strings of length 1 for the fast way, which
    // finds them in PixelValues, and the clear and end codes as unusable.
    void StartTable()
    {
        for (std::int32_t k = 0; k < ClearCode; ++k) {
            Entries[k] = TEntry::Of(0, 0, 1);
            Suffix[k] = std::uint8_t(k);
        }
        for (std::int32_t k = ClearCode; k <= EndCode; ++k) {
            Entries[k] = TEntry::Unusable();
            Suffix[k] = 0;
        }
        RestartTable();
    }

    // The entries from the next free code on stay as they were: the fast way reads no entry
    // beyond the one the next code defines, which it stores before reading that code, and the
    // exact way counts them as cleared.
    void RestartTable()
    {
        Cursor.CodeWidth = CodeSize + 1;
        Cursor.NextFreeCode = ClearCode + 2;
        StackPointer = 0;
    }

    void SwitchToExact()
    {
        if (Exact)
            return;
        Exact = true;
        for (std::int32_t k = ClearCode + 2; k < Cursor.NextFreeCode; ++k)
            Suffix[k] = SuffixOf(k);
    }

    // The exact way's view of an entry: the entries from the next free code on count as cleared
    // (prefix 0, suffix 0) whatever they hold, as the exact way defines entries only at the next
    // free code and clears by moving it back. Clearing them for real would cost more than a
    // frame of a few pixels takes to decode.
    struct TExactLink {
        std::int32_t Prefix;
        std::uint8_t Suffix;
    };
    TExactLink ExactLink(std::int32_t code) const
    {
        if (code >= Cursor.NextFreeCode)
            return {0, 0};
        return {Entries[code].Prefix(), Suffix[code]};
    }

    // The last value of the string of `code`, which is defined and not below the clear code. The
    // fast way does not store it: a string that lies in one piece ends with it.
    std::uint8_t SuffixOf(std::int32_t code) const
    {
        const TEntry entry = Entries[code];
        return entry.Offset() != NoOffset ? Pixels[entry.Offset() + std::uint32_t(entry.Length()) - 1] : Suffix[code];
    }

    // Pops stacked values into the run; returns where the run goes on.
    std::uint8_t* TakeStacked(std::uint8_t* out, std::uint8_t* end)
    {
        while (StackPointer > 0 && out < end)
            *out++ = Stack[--StackPointer];
        return out;
    }

    // The exact way, from `out` to the end of the run; returns where the values stopped.
    std::uint8_t* DecodeValues(std::uint8_t* out, std::uint8_t* end)
    {
        while (out < end) {
            const std::int32_t value = NextValue();
            if (value < 0)
                break;
            *out++ = std::uint8_t(value);
        }
        return out;
    }

    // The fast way's inner loop: codes whose strings are copied whole, as long as they come and
    // the run lasts. It stops before a code that needs a new sub-block (`code` stays NoCode) and
    // at a code it does not take, which it hands back in `code`. It calls nothing that could see
    // the state it keeps in locals.
    //
    // It comes in two kinds, and each call picks the one that suited the codes of the call
    // before. Where strings are long (more than about 1.5 values per code: pictures with smooth
    // areas), pixel values, strings in the table and the string a code defines itself all take
    // the same way, without a branch on which one it is that would often be mispredicted: every
    // code has an entry with the string's place and length (pixel values in a table of their
    // own, and the entry the next code defines is stored before that code is read), and the last
    // value is copied once more from where the string starts plus its length - 1, which for the
    // newest string is its own first value. Where nearly every code is a pixel value (noise),
    // that way makes each code wait for the one before it (its place in the pixels depends on
    // the length it loads), so pixel values take a branch of their own there.
    template <bool LongStrings>
    std::uint8_t* DecodePlainCodes(std::uint8_t* out, std::uint8_t* const end, std::int32_t& code)
    {
        // The entry the next code defines is kept in one piece only when the previous string
        // is. When it is not, that code takes the careful way, which stores its last value: this
        // loop stores none, as they can be read from the pixels.
        if (Cursor.PreviousOffset == NoOffset)
            return out;
        TCursor c = Cursor;
        std::uint8_t* const pixels = Pixels;
        std::uint8_t* const start = out;
        const std::uint32_t clearCode = std::uint32_t(ClearCode);
        const std::int64_t bitsBefore = 8 * std::int64_t(c.BlockPosition - Blocks.Data()) - c.BitCount;
        // The entry the next code defines, but for its suffix (the previous string's code, place
        // and length plus one), is stored before that code is read.
        Entries[c.NextFreeCode] = TEntry::Of(c.PreviousCode, c.PreviousOffset, c.PreviousLength + 1);
        // Runs longer than any string length are taken a piece at a time.
        std::uint8_t* const stop = end - out > LongestFastRun ? out + LongestFastRun : end;
        // Short strings are copied as 16 bytes where the room is scratch.
        const bool scratch = Scratch;
        while (out < stop) {
            if (c.BitCount <= c.CodeWidth && c.BlockEnd - c.BlockPosition < 8)
                break;
            const std::uint32_t incoming = std::uint32_t(TakeCode(c, c.CodeWidth));
            std::int32_t length = 1;
            if (!LongStrings && incoming < clearCode) {
                *out = std::uint8_t(incoming);
                if (TakeSecondPixelValue(c, incoming, out, stop)) {
                    out += 2;
                    continue;
                }
            } else {
                // Codes beyond the one being defined (whose entries may not be set yet); clear
                // and end codes and strings not in one piece, whose entries are unusable; strings
                // cut by the end of the run.
                if (incoming > std::uint32_t(c.NextFreeCode)) {
                    code = std::int32_t(incoming);
                    break;
                }
                const TEntry entry = Entries[incoming];
                length = entry.Length();
                if (length > stop - out) {
                    code = std::int32_t(incoming);
                    break;
                }
                const std::uint8_t* const from =
                    LongStrings && incoming < clearCode ? PixelValues + incoming : pixels + entry.Offset();
                CopyWhole(out, from, length, stop, scratch);
            }
            if (c.NextFreeCode < TableSize)
                Grow(c);
            Entries[c.NextFreeCode] = TEntry::Of(std::int32_t(incoming), std::uint32_t(out - pixels), length + 1);
            out += length;
        }
        EndPlainCodes(c, out - start, bitsBefore);
        return out;
    }

    // Copies a string whole, also one that reaches into `out` by its last byte (which is then
    // written once more).
    [[gnu::always_inline]] static void CopyWhole(std::uint8_t* out, const std::uint8_t* from, std::int32_t length,
                                                 const std::uint8_t* stop, bool scratch)
    {
        if (scratch && length <= ShortString && stop - out >= ShortString)
            CopyShortString(out, from);
        else
            CopyString(out, from, length);
        out[length - 1] = from[length - 1];
    }

    // After a pixel value at `out`, takes a second one right behind it in the bit buffer when
    // there is one, and neither entry they define widens the codes; true when it did.
    [[gnu::always_inline]] bool TakeSecondPixelValue(TCursor& c, std::uint32_t first, std::uint8_t* out,
                                                     const std::uint8_t* stop)
    {
        const std::uint32_t second = std::uint32_t(c.BitBuffer & CodeMask[c.CodeWidth]);
        if (second >= std::uint32_t(ClearCode) || c.BitCount <= c.CodeWidth ||
            ((c.NextFreeCode + 2) >> c.CodeWidth) != 0 || stop - out < 2)
            return false;
        c.BitBuffer >>= c.CodeWidth;
        c.BitCount -= c.CodeWidth;
        out[1] = std::uint8_t(second);
        const std::uint32_t at = std::uint32_t(out - Pixels);
        Entries[c.NextFreeCode + 1] = TEntry::Of(std::int32_t(first), at, 2);
        c.NextFreeCode += 2;
        Entries[c.NextFreeCode] = TEntry::Of(std::int32_t(second), at + 1, 2);
        return true;
    }

    // Puts back the state DecodePlainCodes kept in `c`, which wrote `written` values, and picks
    // its kind for the next call: more than 1.5 values per code, from the bits the call took,
    // picks the one for long strings. Calls that took few codes leave the choice as it is.
    void EndPlainCodes(TCursor& c, std::int64_t written, std::int64_t bitsBefore)
    {
        const TEntry next = Entries[c.NextFreeCode];
        c.PreviousCode = next.Prefix();
        c.PreviousOffset = next.Offset();
        c.PreviousLength = next.Length() - 1;
        // Every string the loop writes lies in one piece, so its first pixel is in the buffer.
        c.FirstValue = Pixels[c.PreviousOffset];
        Cursor = c;
        const std::int64_t bits = 8 * std::int64_t(c.BlockPosition - Blocks.Data()) - c.BitCount - bitsBefore;
        if (bits >= 64 * c.CodeWidth)
            PreferLongStrings = 2 * written * c.CodeWidth > 3 * bits;
    }

    // One code any way it comes: also strings that are cut or not in one piece, and codes that
    // are no string. Returns where the run goes on, or nullptr when decoding has ended.
    std::uint8_t* DecodeCode(std::int32_t code, std::uint8_t* out, std::uint8_t* end)
    {
        if (std::uint32_t(code) < std::uint32_t(ClearCode))
            return PutPixelValue(Cursor, code, out);
        if (code > EndCode && code < Cursor.NextFreeCode)
            return PutDefined(Cursor, code, out, end);
        if (code == Cursor.NextFreeCode)
            return PutNewest(Cursor, code, out, end);
        return DecodeOther(code, out);
    }

    // Counts the entry just defined. Codes get one bit wider once the next free code no longer
    // fits in their width, up to 12 bits.
    static void Grow(TCursor& c)
    {
        ++c.NextFreeCode;
        if ((c.NextFreeCode >> c.CodeWidth) != 0 && c.CodeWidth < 12)
            ++c.CodeWidth;
    }

    // Adds the next entry: the previous string followed by `first`. It lies in one piece where
    // the previous string does, as the current string follows that directly.
    void Define(TCursor& c, std::uint8_t first)
    {
        if (c.NextFreeCode < TableSize) {
            Entries[c.NextFreeCode] = c.PreviousOffset == NoOffset
                                          ? TEntry::Unusable(c.PreviousCode)
                                          : TEntry::Of(c.PreviousCode, c.PreviousOffset, c.PreviousLength + 1);
            Suffix[c.NextFreeCode] = first;
            Grow(c);
        }
    }

    // Notes the string of `code` just written at `at`, or nullptr when it was cut short.
    void Remember(TCursor& c, std::int32_t code, std::uint8_t first, const std::uint8_t* at, std::int32_t length)
    {
        c.PreviousCode = code;
        c.FirstValue = first;
        c.PreviousOffset = at != nullptr ? std::uint32_t(at - Pixels) : NoOffset;
        c.PreviousLength = length;
    }

    std::uint8_t* PutPixelValue(TCursor& c, std::int32_t code, std::uint8_t* out)
    {
        const std::uint8_t value = std::uint8_t(code);
        Define(c, value);
        *out = value;
        Remember(c, code, value, out, 1);
        return out + 1;
    }

    // Writes the string of a code already in the table.
    std::uint8_t* PutDefined(TCursor& c, std::int32_t code, std::uint8_t* out, std::uint8_t* end)
    {
        const std::int32_t length = Entries[code].Length();
        const std::uint32_t offset = Entries[code].Offset();
        if (offset == NoOffset || length > end - out)
            return PutThroughPrefixes(c, code, out, end, true);
        return CopyDefined(c, code, Pixels + offset, length, out);
    }

    std::uint8_t* CopyDefined(TCursor& c, std::int32_t code, const std::uint8_t* from, std::int32_t length,
                              std::uint8_t* out)
    {
        const std::uint8_t first = *from;
        Define(c, first);
        CopyString(out, from, length);
        Remember(c, code, first, out, length);
        return out + length;
    }

    // Writes the string of the entry this very code defines: the previous string and its own
    // first pixel.
    std::uint8_t* PutNewest(TCursor& c, std::int32_t code, std::uint8_t* out, std::uint8_t* end)
    {
        if (c.PreviousOffset == NoOffset || c.PreviousLength + 1 > end - out) {
            Define(c, std::uint8_t(c.FirstValue));
            return PutThroughPrefixes(c, code, out, end, false);
        }
        return CopyNewest(c, code, out);
    }

    // The previous string ends where this one starts, so it is copied without its last pixel
    // and that pixel, which is its first, is added.
    std::uint8_t* CopyNewest(TCursor& c, std::int32_t code, std::uint8_t* out)
    {
        const std::uint8_t first = std::uint8_t(c.FirstValue);
        const std::uint8_t* from = Pixels + c.PreviousOffset;
        const std::int32_t length = c.PreviousLength + 1;
        Define(c, first);
        CopyString(out, from, length - 1);
        out[length - 1] = first;
        Remember(c, code, first, out, length);
        return out + length;
    }

    // Builds the string of a defined code on the stack through its prefixes and writes what
    // fits; the rest stays stacked for the next run. `define` adds the entry the code defines.
    std::uint8_t* PutThroughPrefixes(TCursor& c, std::int32_t code, std::uint8_t* out, std::uint8_t* end, bool define)
    {
        // Every prefix of a defined entry is a smaller code, so the chain ends at a pixel value
        // within the string's length.
        std::int32_t k = code;
        if (!define) {
            // The string the code defines itself ends with its own first value, which is not
            // written yet; Define stored it.
            Stack[StackPointer++] = Suffix[k];
            k = Entries[k].Prefix();
        }
        while (k >= ClearCode) {
            Stack[StackPointer++] = SuffixOf(k);
            k = Entries[k].Prefix();
        }
        const std::uint8_t first = Suffix[k];
        Stack[StackPointer++] = first;
        if (define)
            Define(c, first);
        const std::int32_t length = StackPointer;
        std::uint8_t* const start = out;
        out = TakeStacked(out, end);
        Remember(c, code, first, StackPointer == 0 ? start : nullptr, length);
        return out;
    }

    // A clear code, the end code, a code beyond the next free code, or the end of the data.
    // Returns where the run goes on, or nullptr when decoding has ended.
    std::uint8_t* DecodeOther(std::int32_t code, std::uint8_t* out)
    {
        if (code < 0 || code == EndCode) {
            if (code == EndCode && !Blocks.TerminatorRead())
                SkipSubBlocks();
            Ended = true;
            return nullptr;
        }
        if (code == ClearCode) {
            RestartTable();
            // Clear codes in a row are all consumed; the first other code is a pixel value and
            // starts the first string.
            do
                code = FetchCode(Cursor, Cursor.CodeWidth);
            while (code == ClearCode);
            if (code < 0) {
                Ended = true;
                return nullptr;
            }
            // A value that is no pixel value decodes the exact way from here on.
            if (code >= ClearCode)
                SwitchToExact();
            *out = std::uint8_t(code);
            Remember(Cursor, code, std::uint8_t(code), out, 1);
            Cursor.FirstValue = code;
            return out + 1;
        }
        // A code beyond the next free code.
        SwitchToExact();
        *out = std::uint8_t(DecodeCode(code));
        return out + 1;
    }

    // Reads the next sub-block into the block buffer; false when no count byte can be read.
    bool ReadSubBlock()
    {
        // The bytes left of the current block (fewer bits than one code) move to the bit
        // buffer before the block buffer is reused.
        while (Cursor.BlockPosition < Cursor.BlockEnd) {
            Cursor.BitBuffer |= std::uint64_t(*Cursor.BlockPosition++) << Cursor.BitCount;
            Cursor.BitCount += 8;
        }
        if (!Blocks.Next())
            return Blocks.TerminatorRead();
        if (Blocks.Truncated())
            Warning(GIFMessages::PrematureEnd);
        Cursor.BlockPosition = Blocks.Data();
        Cursor.BlockEnd = Blocks.Data() + Blocks.Size();
        return true;
    }

    // Takes one code. While at least eight bytes of the current sub-block are left, the bit
    // buffer is refilled with one load of eight bytes, of which it keeps the whole ones that fit;
    // the bits above its count then hold the start of the next byte, which the next refill puts
    // there again. Near the end of a sub-block the careful way below takes over.
    std::int32_t FetchCode(TCursor& c, std::int32_t width)
    {
        if (c.BitCount <= width && c.BlockEnd - c.BlockPosition < 8) {
            Cursor = c;
            const std::int32_t code = FetchCodeNearBlockEnd(width);
            c = Cursor;
            return code;
        }
        return TakeCode(c, width);
    }

    // As FetchCode, when the code lies in the bit buffer or in the next eight bytes of the
    // sub-block.
    static std::int32_t TakeCode(TCursor& c, std::int32_t width)
    {
        if (c.BitCount <= width) {
            c.BitBuffer |= LoadLittleEndian64(c.BlockPosition) << c.BitCount;
            c.BlockPosition += (63 - c.BitCount) >> 3;
            c.BitCount |= 56;
        }
        const std::int32_t code = std::int32_t(c.BitBuffer & CodeMask[width]);
        c.BitBuffer >>= width;
        c.BitCount -= width;
        return code;
    }

    std::int32_t FetchCodeNearBlockEnd(std::int32_t width)
    {
        if (FirstRequest) {
            // Decoding starts as if a clear code had been read.
            FirstRequest = false;
            return ClearCode;
        }
        // Bits above the count may be left from a refill; bytes are added byte by byte here.
        Cursor.BitBuffer &= (std::uint64_t(1) << Cursor.BitCount) - 1;
        std::int32_t available = Cursor.BitCount + 8 * std::int32_t(Cursor.BlockEnd - Cursor.BlockPosition);
        // The next sub-block is read as soon as the code is not wholly inside the data at hand
        // or ends exactly at its end, so the terminator after the last data block is read with
        // the code that ends there.
        if (available <= width) {
            if (Blocks.TerminatorRead()) {
                if (available == 0)
                    Warning(GIFMessages::BitBufferUnderrun);
                return -1;
            }
            do {
                if (!ReadSubBlock())
                    return -1;
                available = Cursor.BitCount + 8 * std::int32_t(Cursor.BlockEnd - Cursor.BlockPosition);
            } while (available < width && !Blocks.TerminatorRead());
            if (available == 0) {
                Warning(GIFMessages::BitBufferUnderrun);
                return -1;
            }
        }
        // Taking several bytes at once keeps this branch out of most codes.
        while (Cursor.BitCount <= 56 && Cursor.BlockPosition < Cursor.BlockEnd) {
            Cursor.BitBuffer |= std::uint64_t(*Cursor.BlockPosition++) << Cursor.BitCount;
            Cursor.BitCount += 8;
        }
        // A code cut short by the terminator keeps zero bits where its data is missing.
        std::int32_t code = std::int32_t(Cursor.BitBuffer & ((1u << width) - 1));
        Cursor.BitBuffer >>= width;
        Cursor.BitCount = std::max(Cursor.BitCount - width, 0);
        return code;
    }

    std::int32_t DecodeNext()
    {
        const std::int32_t code = FetchCode(Cursor, Cursor.CodeWidth);
        if (code < 0)
            return code;
        return DecodeCode(code);
    }

    // The exact way of decoding one code: returns its first value and leaves the others on the
    // stack; the end code gives -2, running out of data -1.
    std::int32_t DecodeCode(std::int32_t code)
    {
        if (code == ClearCode) {
            ResetTable();
            // Clear codes in a row are all consumed; the first other code is a pixel value and
            // starts the first string.
            do
                code = FetchCode(Cursor, Cursor.CodeWidth);
            while (code == ClearCode);
            if (code >= 0) {
                Cursor.FirstValue = code;
                Cursor.PreviousCode = code;
            }
            return code;
        }
        if (code == EndCode) {
            if (!Blocks.TerminatorRead())
                SkipSubBlocks();
            return -2;
        }

        const std::int32_t incoming = code;
        if (code >= Cursor.NextFreeCode) {
            // A string not yet in the table: the previous string plus its own first pixel.
            Stack[StackPointer++] = std::uint8_t(Cursor.FirstValue);
            code = Cursor.PreviousCode;
        }
        while (code >= ClearCode) {
            // Room for this value and the first pixel is needed; a longer chain can only be a
            // loop through several entries of a damaged table.
            if (StackPointer >= StackSize - 1)
                throw GIFException(GIFMessages::CircularTableEntry);
            const TExactLink link = ExactLink(code);
            Stack[StackPointer++] = link.Suffix;
            if (link.Prefix == code)
                throw GIFException(GIFMessages::CircularTableEntry);
            code = link.Prefix;
        }
        Cursor.FirstValue = Suffix[code];
        Stack[StackPointer++] = std::uint8_t(Cursor.FirstValue);

        if (Cursor.NextFreeCode < TableSize) {
            Entries[Cursor.NextFreeCode] = TEntry::Unusable(Cursor.PreviousCode);
            Suffix[Cursor.NextFreeCode] = std::uint8_t(Cursor.FirstValue);
            Grow(Cursor);
        }
        Cursor.PreviousCode = incoming;
        return Stack[--StackPointer];
    }

    TStream& Stream;
    const TGIFDecoder::TWarning& Warn;
    // The start of the buffer the runs lie in, as of the current run.
    std::uint8_t* Pixels = nullptr;
    const std::int32_t CodeSize;
    const std::int32_t ClearCode;
    const std::int32_t EndCode;
    // The target's rooms may be written past the values (TGIFDecodeTarget::RoomIsScratch).
    const bool Scratch;
    bool FirstRequest = true;
    bool Ended = false;
    bool Exact = false;
    // Which kind of DecodePlainCodes suits the codes seen last.
    bool PreferLongStrings = true;

    // Pixels are bytes, so only the low 8 bits of a string's values are kept.
    // One more entry than codes: the entry the next code defines is stored before that code is
    // read, also when the table is full.
    TEntry Entries[TableSize + 1];
    std::uint8_t Suffix[TableSize];
    std::uint8_t Stack[StackSize];
    std::int32_t StackPointer = 0;

    // The data sub-blocks; the bytes of the current one are read where they arrived.
    TSubBlockReader Blocks{Stream, TDamagedSubBlock::KeepWhatArrived};
    TCursor Cursor{0, 0, Blocks.Data(), Blocks.Data(), 0, 0, 0, 0, NoOffset, 0};
};

} // namespace

namespace {

// How many rows of an image `height` rows high a pass holds.
constexpr std::int32_t PassRows(const GIFWire::TInterlacePass& pass, std::int32_t height)
{
    return (height - pass.FirstRow + pass.Step - 1) / pass.Step;
}

} // namespace

std::int32_t InterlacedRow(std::int32_t index, std::int32_t height)
{
    // Indexes beyond the image go on in the last pass.
    const auto& last = GIFWire::InterlacePasses[3];
    for (const auto& pass : GIFWire::InterlacePasses) {
        const std::int32_t rows = PassRows(pass, height);
        if (&pass == &last || index < rows)
            return pass.FirstRow + pass.Step * index;
        index -= rows;
    }
    return -1; // not reached
}

std::int32_t InterlacedIndex(std::int32_t row, std::int32_t height)
{
    // Rows of no earlier pass are in the last.
    const auto& last = GIFWire::InterlacePasses[3];
    std::int32_t before = 0;
    for (const auto& pass : GIFWire::InterlacePasses) {
        if (&pass == &last || row % pass.Step == pass.FirstRow)
            return before + row / pass.Step;
        before += PassRows(pass, height);
    }
    return -1; // not reached
}

std::int64_t TGIFDecoder::Decode(TStream& stream, std::int64_t total, TGIFDecodeTarget& target, const TWarning& warn)
{
    std::uint8_t codeSize = 0;
    if (stream.Read(&codeSize, 1) != 1)
        return 0;
    TLZWDecoder decoder(stream, warn, std::min<std::int32_t>(codeSize, MaxCodeSize), target.RoomIsScratch());
    if (codeSize > MaxCodeSize) {
        if (warn)
            warn(GIFMessages::UnsupportedCodeSize);
        decoder.SkipSubBlocks();
        return 0;
    }

    std::int64_t done = 0;
    struct TReportCount {
        TGIFDecodeTarget& Target;
        const std::int64_t& Done;
        ~TReportCount() { Target.Finished(Done); }
    } report{target, done};
    try {
        while (done < total) {
            std::int64_t room = 0;
            std::uint8_t* into = target.Room(done, total, room);
            const std::int64_t got = decoder.DecodeRun(target.Origin(), into, room);
            done += got;
            if (got < room)
                break;
        }
    } catch (const GIFException&) {
        // The value after the last one read is still taken, as on every other way out, so that
        // the stream ends up where it would after a frame that stopped early.
        try {
            decoder.NextValue();
        } catch (...) {
        }
        throw;
    }
    decoder.TakeCodeAfterLastValue();
    return done;
}

namespace {

// Values straight into a caller's buffer, interlaced rows at their display rows.
class TBufferTarget : public TGIFDecodeTarget {
public:
    TBufferTarget(std::uint8_t* pixels, std::int32_t width, std::int32_t height, bool interlaced)
        : Pixels(pixels), Width(width), Height(height), Interlaced(interlaced)
    {
    }

    std::uint8_t* Room(std::int64_t done, std::int64_t total, std::int64_t& room) override
    {
        if (!Interlaced) {
            room = total - done;
            return Pixels + done;
        }
        const std::int64_t index = done / Width, column = done % Width;
        room = Width - column;
        return Pixels + std::int64_t(InterlacedRow(std::int32_t(index), Height)) * Width + column;
    }

    std::uint8_t* Origin() override { return Pixels; }

private:
    std::uint8_t* Pixels;
    std::int32_t Width;
    std::int32_t Height;
    bool Interlaced;
};

} // namespace

void TGIFDecoder::Decode(TStream& stream, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                         bool interlaced, const TWarning& warn)
{
    const std::int64_t total = width > 0 && height > 0 ? std::int64_t(width) * height : 0;
    TBufferTarget target(pixels, width, height, interlaced);
    Decode(stream, total, target, warn);
}

} // namespace animora
