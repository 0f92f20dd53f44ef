package com.orvel.tomeva.engine;

/** A Runnable that plays a native body once, on whatever thread runs it. */
final class NativeRunnable implements Runnable {
    private final long id;

    NativeRunnable(long id) {
        this.id = id;
    }

    @Override
    public void run() {
        runNative(id);
    }

    private static native void runNative(long id);
}
