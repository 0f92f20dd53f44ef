package com.orvel.Tomeva;

import com.orvel.tomeva.test.FixtureScript;

/** Stands in for the app's WeChat plugin; answers a login with the scripted "wechatLogin" messages. */
public final class WeChatNative {
    public WeChatNative() {
        FixtureScript.record("new WeChatNative");
    }

    public void Init(String appId) {
        FixtureScript.record("Init(" + appId + ")");
    }

    public boolean WXAppInstalled() {
        FixtureScript.record("WXAppInstalled()");
        return Boolean.parseBoolean(FixtureScript.get("wxInstalled", "true"));
    }

    public void WeChatLogin() {
        FixtureScript.record("WeChatLogin()");
        FixtureScript.sendScript("WechatManager", FixtureScript.get("wechatLogin", ""));
    }
}
