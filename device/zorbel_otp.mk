# Product makefile for the calibration library. A device's device.mk sets
# ZORBEL_OTP_PATH to where this repository lies in the tree, then inherits this file:
#   ZORBEL_OTP_PATH := vendor/zorbel/s5k3l8_vorn_eeprom
#   $(call inherit-product, $(ZORBEL_OTP_PATH)/device/zorbel_otp.mk)
# The SELinux policy goes in the device's BoardConfig.mk:
#   BOARD_SEPOLICY_DIRS += $(ZORBEL_OTP_PATH)/device/sepolicy

# The library (Android.bp at the repository's top), installed in /vendor/lib.
PRODUCT_PACKAGES += libzorbel_s5k3l8_vorn_eeprom

# The init fragment that creates the export folder at boot.
PRODUCT_COPY_FILES += \
    $(ZORBEL_OTP_PATH)/device/zorbel_otp.rc:$(TARGET_COPY_OUT_VENDOR)/etc/init/zorbel_otp.rc
