// videotool: writes the sample intro video and test videos.
//   videotool intro OUT.avi
//       160 x 90, 50 frames at 25 fps, FFV1 (BGR0), flat frames, 440 Hz tone at 22050 Hz mono
//   videotool pattern OUT.avi --codec ffv1|mpeg4|rawvideo --size WxH --frames N --fps F [--sound RATE]
//       frame i: a top band in a colour made from i, below it a pattern of x and y
#include "VideoWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: videotool intro OUT.avi\n"
                         "       videotool pattern OUT.avi --codec ffv1|mpeg4|rawvideo --size WxH --frames N --fps F"
                         " [--sound RATE]\n");
    return 2;
}

int Report(bool ok, const std::string& error)
{
    if (ok)
        return 0;
    std::fprintf(stderr, "videotool: %s\n", error.c_str());
    return 1;
}

int Pattern(int argc, char** argv)
{
    VideoTool::PatternVideo video;
    for (int i = 3; i + 1 < argc; i += 2) {
        const char* option = argv[i];
        const char* value = argv[i + 1];
        if (std::strcmp(option, "--codec") == 0)
            video.codec = value;
        else if (std::strcmp(option, "--size") == 0) {
            if (std::sscanf(value, "%dx%d", &video.width, &video.height) != 2)
                return Usage();
        } else if (std::strcmp(option, "--frames") == 0)
            video.frames = std::atoi(value);
        else if (std::strcmp(option, "--fps") == 0)
            video.fps = std::atoi(value);
        else if (std::strcmp(option, "--sound") == 0)
            video.soundRate = std::atoi(value);
        else
            return Usage();
    }
    if (argc % 2 == 0)
        return Usage();
    std::string error;
    return Report(VideoTool::WritePattern(argv[2], video, error), error);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "intro") == 0 && argc == 3) {
        std::string error;
        return Report(VideoTool::WriteIntro(argv[2], error), error);
    }
    if (argc >= 3 && std::strcmp(argv[1], "pattern") == 0)
        return Pattern(argc, argv);
    return Usage();
}
