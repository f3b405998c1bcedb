namespace rp::builder { int placeholder() { return 0; } }
