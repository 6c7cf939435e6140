// Writing test and sample videos as AVI files through FFmpeg's encoders: the sample intro (flat
// frames fading from green to red over a 440 Hz tone) and pattern videos whose frames tell their
// index and show any shearing or flipping. Shared by videotool and the video tests, which also
// read the expected colours here.
#pragma once
#include <cstdint>
#include <string>

namespace VideoTool {

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

struct PatternVideo {
    // "ffv1" (BGR0, lossless), "mpeg4" (MPEG-4 part 2, YUV 4:2:0) or "rawvideo" (BGR24).
    std::string codec = "ffv1";
    int width = 160;
    int height = 90;
    int frames = 50;
    int fps = 25;
    // A 440 Hz sine of amplitude 0.5 as 16-bit mono PCM at this rate; 0 writes no sound.
    int soundRate = 0;
};

// The sample intro: 160 x 90, 50 frames at 25 fps, FFV1 in BGR0, frame i flat in IntroColour(i),
// with a 440 Hz sine at 22050 Hz mono as 16-bit PCM. False with a reason in `error`.
bool WriteIntro(const std::string& path, std::string& error);
Colour IntroColour(int frame);

// A pattern video: frame i has a top band of PatternBandRows(height) rows in BandColour(i) and below
// it PatternColour(x, y). False with a reason in `error`.
bool WritePattern(const std::string& path, const PatternVideo& video, std::string& error);
int PatternBandRows(int height);
Colour BandColour(int frame);
Colour PatternColour(int x, int y);
// The colour of pixel (x, y) of frame i of a pattern video of that height.
Colour PatternPixel(int frame, int x, int y, int height);

} // namespace VideoTool
