/*
 * Reads the --listen option with CLI11 and exits; CLI11_PARSE returns early on bad arguments.
 */
#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    CLI::App app{"quillaby-scores: the Quillaby score service"};
    std::string listen = "127.0.0.1:8080";
    app.add_option("--listen", listen, "HOST:PORT to listen on");
    CLI11_PARSE(app, argc, argv);
    return 0;
}
