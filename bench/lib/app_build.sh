# Sourced by the benchmarks that build the desktop app: configures the
# optimised app build in "$build" (set by the caller) with -DVELTMARK_BUILD_BENCH=ON.
#
# An optimised (Release) configure refuses the development update key, and
# the release key is not ours to have here. A benchmark build is never
# shipped, so each build folder gets an update key of its own: a fresh
# Ed25519 key pair whose private half is thrown away at once, so nothing this
# build downloads could ever be signed for it. The public half is kept in
# the build folder, so a second run reuses the same configuration.
bench_configure_app_build() {
    local key_file="$build/bench-update-key.pub"
    "$root/scripts/setup" >&2
    mkdir -p "$build"
    if [[ ! -s "$key_file" ]]; then
        local private
        private=$(mktemp)
        openssl genpkey -algorithm ed25519 -out "$private" 2>/dev/null
        # The raw 32-byte public key is the last 32 bytes of its DER form.
        openssl pkey -in "$private" -pubout -outform DER | tail -c 32 | base64 -w0 > "$key_file"
        rm -f "$private"
        echo "bench: this build trusts a throw-away update key (its private half was discarded)" >&2
    fi
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVELTMARK_UPDATE_PUBLIC_KEY="$(cat "$key_file")" \
        -DVELTMARK_BUILD_APP=ON -DVELTMARK_BUILD_TESTS=ON -DVELTMARK_BUILD_BENCH=ON >/dev/null
}
