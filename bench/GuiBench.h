// The GUI benchmarks' tree on the recording device: the application, the renderer, the resource
// loader (running as in the program, so that the shaders bound per draw are loaded ones) and the
// GUI plug-in, started; the GUI's frame (Update and Render); and a frame measured with the device's
// call log emptied between iterations.
#pragma once
#include "engine/gui/GUI.h"
#include "engine/resource/ResourceLoader.h"
#include "RecordingRenderer.h"

#include <benchmark/benchmark.h>

namespace GuiBench {

inline Tessaly::GUI* g_gui = nullptr;
inline Tessaly::ResourceLoader* g_loader = nullptr;

inline void Boot()
{
    RecordingRenderer::Boot([](Tessaly::Plugins* root) {
        g_loader = Tessaly::RegisterPlugin<Tessaly::ResourceLoader>(root);
        g_gui = Tessaly::RegisterPlugin<Tessaly::GUI>(root);
    });
}

inline void Frame()
{
    g_gui->Update();
    g_gui->Render();
}

inline void Measure(benchmark::State& state, void (*frame)())
{
    for (auto _ : state) {
        state.PauseTiming();
        RecordingRenderer::ClearDeviceLog();
        state.ResumeTiming();
        frame();
    }
}

} // namespace GuiBench
