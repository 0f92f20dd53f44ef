package com.orvel.tomeva.test;

/** Methods of every shape the bridge converts. */
public final class Sample {
    public static int counter;
    public static String label = "sample";
    public static boolean flag = true;

    private final String name;

    public Sample() {
        this("unnamed");
    }

    public Sample(String name) {
        this.name = name;
    }

    public String name() {
        return name;
    }

    public int nameLength(int extra) {
        return name.length() + extra;
    }

    public static int add(int a, int b) {
        return a + b;
    }

    public static boolean not(boolean b) {
        return !b;
    }

    public static String concat(String a, String b) {
        return a + b;
    }

    public static String echo(String s) {
        return s;
    }

    public static int length(String s) {
        return s == null ? -1 : s.length();
    }

    public static Object make(String name) {
        return new Sample(name);
    }

    public static String describe(Object o) {
        return o == null ? "null" : o.getClass().getSimpleName() + ":" + o;
    }

    public static String nameOf(Sample s) {
        return s == null ? "null" : s.name();
    }

    public static String nothing() {
        return null;
    }

    public static long big() {
        return 7L;
    }

    public static String kind(int x) {
        return "int";
    }

    public static String kind(String x) {
        return "String";
    }

    public static void bump() {
        counter++;
    }

    public static void boom() {
        throw new IllegalStateException("boom from Java");
    }

    public static double ratio() {
        return 0.5;
    }

    @Override
    public String toString() {
        return name;
    }
}
