// A library that a planted copy would stand for: the updater must never load it from beside
// itself.
extern "C" __declspec(dllexport) int wexaPlanted()
{
    return 42;
}
