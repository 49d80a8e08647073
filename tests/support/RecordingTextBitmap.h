#pragma once
// Text bitmaps that log what HUD elements ask of them instead of drawing text: "T1.Create(w,h)",
// "T1.CreateFont(face,height)", "T1.DrawText(text,right,centre,first)" and, when they go,
// "T1.Destroy", numbered in the order they were made. Drawing them still reaches the renderer's
// DrawBitmap, with no bits (they hold no memory, so files of many large texts stay cheap). Sizes
// outside 1..MaxSide are refused as real bitmaps refuse them.
#include "tests/support/FakeHudHost.h"

#include "core/KivError.h"
#include "render/TextBitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RecordingTextBitmap : public TextBitmap {
public:
    RecordingTextBitmap(std::vector<std::string>& log, std::string name, std::int32_t width, std::int32_t height)
        : TextBitmap(width, height), log_(log), name_(std::move(name))
    {
        Log("Create", std::to_string(width) + "," + std::to_string(height));
    }
    ~RecordingTextBitmap() override { Log("Destroy", ""); }

    void CreateFont(const std::string& face, std::int32_t height) override
    {
        Log("CreateFont", face + "," + std::to_string(height));
    }
    void DrawText(std::string_view text, bool rightAlign, bool centre, std::int32_t firstLine) override
    {
        Log("DrawText",
            std::string(text) + "," + std::to_string(rightAlign) + "," + std::to_string(centre) + "," +
                std::to_string(firstLine));
    }

private:
    void Log(const char* call, const std::string& args) { log_.push_back(name_ + "." + call + "(" + args + ")"); }

    std::vector<std::string>& log_;
    std::string name_;
};

// From now on the host's text bitmaps record into log.
inline void RecordTextBitmaps(FakeHudHost& host, std::vector<std::string>& log)
{
    auto count = std::make_shared<int>(0);
    host.bitmapFactory = [&log, count](std::int32_t width, std::int32_t height) -> std::unique_ptr<TextBitmap> {
        if (width < 1 || width > TextBitmap::MaxSide || height < 1 || height > TextBitmap::MaxSide)
            throw KivError("Error creating text buffer.");
        return std::make_unique<RecordingTextBitmap>(log, "T" + std::to_string(++*count), width, height);
    };
}
