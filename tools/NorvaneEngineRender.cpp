// Renders a WAV file, or an impulse, through the reverberation engine
// directly, with any engine parameter set by name. See --help.

#include "EngineRender.h"

#include <cmath>
#include <exception>
#include <iomanip>
#include <iostream>
#include <unistd.h>

// Parses the arguments and answers --help or --list before any rendering. Otherwise it renders
// and, in impulse mode, prints one T30 line per channel. The exit status is 0 on success, 2 for a
// bad argument and 1 for any other failure.
int main(int argc, char** argv)
{
    using namespace velt::tools;
    try
    {
        const RenderOptions options = parseRenderArguments(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help)
        {
            std::cout << renderUsage();
            return 0;
        }
        if (options.listParameters)
        {
            std::cout << describeParameters();
            return 0;
        }

        // Whole percents, on one line when a terminal shows them.
        const bool terminal = isatty(STDERR_FILENO) != 0;
        int shown = -1;
        const RenderResult result = render(options,
                                           [&](double fraction)
                                           {
                                               const int percent = static_cast<int>(fraction * 100.0);
                                               // On a terminal each new whole percent overwrites
                                               // the last with a carriage return. Otherwise only
                                               // multiples of ten are printed, one per line, and a
                                               // multiple that a single block steps over never
                                               // appears.
                                               if (percent == shown || (!terminal && percent % 10 != 0))
                                                   return;
                                               shown = percent;
                                               std::cerr << (terminal ? "\r" : "") << "rendering " << percent << " %"
                                                         << (terminal ? "" : "\n") << std::flush;
                                           });
        // Ends the line the carriage returns kept rewriting.
        if (terminal)
            std::cerr << "\n";

        // t30 is empty outside impulse mode, so rendering a file prints nothing here.
        for (std::size_t c = 0; c < result.t30.size(); ++c)
        {
            if (std::isnan(result.t30[c]))
                std::cout << "channel " << c + 1 << ": T30 not measurable (the response does not fall 35 dB)\n";
            else
                std::cout << "channel " << c + 1 << ": T30 " << std::fixed << std::setprecision(3) << result.t30[c]
                          << " s\n";
        }
        return 0;
    }
    catch (const std::invalid_argument& error)
    {
        // invalid_argument is caught before std::exception, its base, so argument errors get the
        // usage text and status 2.
        std::cerr << "norvane-engine-render: " << error.what() << "\n" << renderUsage();
        return 2;
    }
    catch (const std::exception& error)
    {
        std::cerr << "norvane-engine-render: " << error.what() << "\n";
        return 1;
    }
}
