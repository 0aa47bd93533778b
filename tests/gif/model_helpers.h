// Small helpers shared by the document model tests.
#pragma once

#include "gif/document.h"
#include "gif/frame.h"
#include "platform/streams.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace animora {

namespace modeltest {

// Fails the test unless `statement` throws exactly `Type` (or a subclass) with `message`.
#define EXPECT_THROW_MESSAGE(statement, Type, message)                                                                 \
    do {                                                                                                               \
        try {                                                                                                          \
            statement;                                                                                                 \
            ADD_FAILURE() << #statement << ": got no exception, want " #Type " \"" << (message) << "\"";               \
        } catch (const Type& e) {                                                                                      \
            EXPECT_EQ(std::string(e.what()), std::string(message)) << #statement;                                      \
        } catch (const std::exception& e) {                                                                            \
            ADD_FAILURE() << #statement << ": got \"" << e.what() << "\" of another type, want " #Type;                \
        }                                                                                                              \
    } while (0)

struct Warning {
    std::string Sender;
    int Severity = 0;
    std::string Text;
};

// Collects the warnings of a document as "Sender: text" lines.
class WarningLog {
public:
    void Attach(TGIFImage& document)
    {
        document.WarningHandler = [this](TObject* sender, int severity, const std::string& text) {
            Items.push_back(Warning{sender ? sender->ClassName() : "nil", severity, text});
        };
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const Warning& w : Items) {
            EXPECT_EQ(w.Severity, 1) << w.Text;
            lines.push_back(w.Sender + ": " + w.Text);
        }
        return lines;
    }
    std::vector<Warning> Items;
};

inline std::vector<std::uint8_t> Save(TGIFImage& document)
{
    TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

inline void Load(TGIFImage& document, const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    document.LoadFromStream(stream);
}

using testsupport::Hex;

// A frame of the given size with its own table of `colors` grey entries and pixels set from
// `pixels` (or left zero), added to the document.
inline TGIFSubImage& AddFrame(TGIFImage& document, std::uint16_t width, std::uint16_t height, int colors,
                              const std::vector<std::uint8_t>& pixels = {}, std::uint16_t left = 0,
                              std::uint16_t top = 0)
{
    auto frame = std::make_unique<TGIFSubImage>(&document);
    frame->Reposition(left, top, width, height);
    for (int i = 0; i < colors; ++i)
        frame->LocalColorTable().AppendColor(RGBColor(std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)));
    if (!pixels.empty())
        std::copy(pixels.begin(), pixels.end(), frame->Pixels());
    TGIFSubImage& result = *frame;
    document.AddFrame(std::move(frame));
    return result;
}

// The logical screen descriptor of a document without any colour table, so that our writer
// produces the same 13 bytes: "GIF89a", width, height, flags 0x77, background 0, aspect 0.
inline std::vector<std::uint8_t> PlainHeader(std::uint16_t width = 1, std::uint16_t height = 1)
{
    return {'G',
            'I',
            'F',
            '8',
            '9',
            'a',
            std::uint8_t(width),
            std::uint8_t(width >> 8), // logical width
            std::uint8_t(height),
            std::uint8_t(height >> 8), // logical height
            0x77,                      // no global table, resolution 7, size 7
            0x00,                      // background index
            0x00};                     // pixel aspect
}

} // namespace modeltest

} // namespace animora
