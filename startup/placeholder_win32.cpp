// Keeps the Windows library non-empty until the start-up modules land.
namespace rp { int startupPlaceholder() { return 0; } }
